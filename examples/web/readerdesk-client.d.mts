// Types of readerdesk-client.mjs: the ReaderDesk station's local reader service, protocol 1.

/** The installed station's port (an administrator may set another). */
export declare const DEFAULT_PORT: number;

export type CardKind = "resident" | "permit" | "foreigner";

/** The texts the station's window shows; which keys a card has depends on its kind. */
export interface CardFields {
    name?: string;
    name_en?: string;
    sex?: string;
    ethnicity?: string;
    birth_date?: string;
    address?: string;
    id_number?: string;
    issuing_authority?: string;
    valid_from?: string;
    valid_until?: string;
    pass_number?: string;
    issue_count?: string;
    nationality?: string;
    card_version?: string;
    [key: string]: string | undefined;
}

export interface StationState {
    reader_ready: boolean;
    scanner_ready: boolean;
    reading: boolean;
}

export interface HelloMessage extends StationState {
    type: "hello";
    protocol: number;
    station: string;
}

export interface StatusMessage extends StationState {
    type: "status";
}

export interface CardMessage {
    type: "card";
    /** This read's number in the station's run: grows, never reused. */
    read: number;
    kind: CardKind;
    fields: CardFields;
    /** data:image/png;base64,... (102 x 126), or null when the window shows none. */
    photo: string | null;
    /** true: a fingerprint message with the same read follows, unless reading stops first
     *  or another card replaces this one. */
    fingerprints: boolean;
}

export type FingerprintResult =
    | "match"
    | "no_match"
    | "timeout"
    | "no_templates"
    | "not_stored"
    | "unavailable";

export interface FingerprintMessage {
    type: "fingerprint";
    /** The read of the card that was checked. */
    read: number;
    result: FingerprintResult;
    score: number | null;
    finger: string | null;
}

export interface ReadingMessage {
    type: "reading";
    reading: boolean;
}

export interface ErrorMessage {
    type: "error";
    error: string;
    message: string;
}

export type StationMessage =
    | HelloMessage
    | StatusMessage
    | CardMessage
    | FingerprintMessage
    | ReadingMessage
    | ErrorMessage;

export interface ClientEvents {
    /** The client's own: true at the station's hello, false when it is gone or closed. */
    connection: boolean;
    hello: HelloMessage;
    card: CardMessage;
    fingerprint: FingerprintMessage;
    reading: ReadingMessage;
    status: StatusMessage;
    error: ErrorMessage;
    /** Every message the station sends, including types this version does not know. */
    message: { type: string; [key: string]: unknown };
}

export interface ClientOptions {
    /** Default DEFAULT_PORT (1011). */
    port?: number;
    /** Default "127.0.0.1"; "::1" and "localhost" are the others the station accepts. */
    host?: string;
    /** First pause before connecting again, ms (default 2000); doubles up to maxRetryMs. */
    retryMs?: number;
    /** Default 30000. */
    maxRetryMs?: number;
    /** The WebSocket class to use (default the global one). */
    WebSocket?: new (url: string) => WebSocket;
}

export interface ReadCardOptions {
    /** ms until the promise rejects with code "timeout" (default 120000; 0: no limit). */
    timeout?: number;
    /** Press 读取 when reading is off, or 停止 and 读取 when the station holds polling after a
     *  card without fingerprints (default true). */
    start?: boolean;
    signal?: AbortSignal;
}

export interface ReadResult {
    card: CardMessage;
    /** The result for this card's read; null when the card has no fingerprints. */
    fingerprint: FingerprintMessage | null;
}

export type ReaderDeskErrorCode =
    | "not_connected"
    | "closed"
    | "disconnected"
    | "timeout"
    | "replaced"
    | "stopped"
    | "reader_not_ready"
    | "aborted";

export declare class ReaderDeskError extends Error {
    constructor(code: ReaderDeskErrorCode, message: string);
    readonly code: ReaderDeskErrorCode;
}

export declare class ReaderDeskClient {
    constructor(options?: ClientOptions);
    readonly url: string;
    /** The station's state while connected (from hello, status and reading), else null. */
    readonly state: StationState | null;
    readonly connected: boolean;

    on<K extends keyof ClientEvents>(type: K, handler: (value: ClientEvents[K]) => void): this;
    off<K extends keyof ClientEvents>(type: K, handler: (value: ClientEvents[K]) => void): this;

    /** Idempotent: a second call while connecting, connected or retrying does nothing. */
    connect(): this;
    /** Stops reconnecting and closes; "connection" false once if it was up. */
    close(): this;

    /** Reject with code "not_connected" when not connected. */
    send(message: object): Promise<void>;
    start(): Promise<void>;
    stop(): Promise<void>;
    status(): Promise<StatusMessage>;

    /** One card and its fingerprint result, tied by read. Rejects (ReaderDeskError) when not
     *  connected, on timeout, stop, close or disconnection, and with code "replaced" when a
     *  newer card arrives before the awaited fingerprint result. */
    readCard(options?: ReadCardOptions): Promise<ReadResult>;
}
