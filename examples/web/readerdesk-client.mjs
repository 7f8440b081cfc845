// @ts-check
// ReaderDesk client: receives the reads of the ReaderDesk station on this computer through
// its local reader service (ws://127.0.0.1:<port>/v1/station). One ES module, no framework,
// no build step; its types are in readerdesk-client.d.mts beside it. See docs/service.md.
//
//   import { ReaderDeskClient } from "./readerdesk-client.mjs";
//   const station = new ReaderDeskClient();               // port 1011, the station's own
//   station.on("connection", (up) => showStation(up));
//   station.connect();
//   const { card, fingerprint } = await station.readCard({ timeout: 120000 });
//
// From a classic script: import("./readerdesk-client.mjs").then(({ ReaderDeskClient }) => ...).

/** @typedef {import("./readerdesk-client.mjs").ClientOptions} ClientOptions */
/** @typedef {import("./readerdesk-client.mjs").ReadCardOptions} ReadCardOptions */
/** @typedef {import("./readerdesk-client.mjs").ReadResult} ReadResult */
/** @typedef {import("./readerdesk-client.mjs").StationState} StationState */
/** @typedef {import("./readerdesk-client.mjs").StatusMessage} StatusMessage */
/** @typedef {import("./readerdesk-client.mjs").CardMessage} CardMessage */
/** @typedef {import("./readerdesk-client.mjs").FingerprintMessage} FingerprintMessage */
/** @typedef {import("./readerdesk-client.mjs").ReaderDeskErrorCode} ReaderDeskErrorCode */
/** @typedef {(value: any) => void} Handler */

/** The installed station's port (an administrator may set another). */
export const DEFAULT_PORT = 1011;

// What the station may send; any other type reaches "message" handlers only, so that no
// message can pose as the client's own "connection" event.
const STATION_TYPES = new Set(["hello", "card", "fingerprint", "reading", "status", "error"]);
const OPEN = 1; // WebSocket.OPEN, the same in every implementation

export class ReaderDeskError extends Error {
    /**
     * @param {ReaderDeskErrorCode} code
     * @param {string} message
     */
    constructor(code, message) {
        super(message);
        this.name = "ReaderDeskError";
        this.code = code;
    }
}

export class ReaderDeskClient {
    /** @param {ClientOptions} [options] */
    constructor(options = {}) {
        const {
            port = DEFAULT_PORT,
            host = "127.0.0.1",
            retryMs = 2000,
            maxRetryMs = 30000,
            WebSocket: socketClass = globalThis.WebSocket,
        } = options;
        const bracketed = host.includes(":") && !host.startsWith("[") ? `[${host}]` : host;
        this.url = `ws://${bracketed}:${port}/v1/station`;
        this.retryMs = retryMs;
        this.maxRetryMs = maxRetryMs;
        /** @type {StationState | null} */
        this.state = null;
        /** @private */ this.socketClass = socketClass;
        /** @private @type {Map<string, Set<Handler>>} */ this.handlers = new Map();
        /** @private @type {any} */ this.socket = null;
        /** @private @type {ReturnType<typeof setTimeout> | null} */ this.retry = null;
        /** @private */ this.delay = retryMs;
        /** @private */ this.wanted = false;
        // The last card had no fingerprints and reading has not changed since: the
        // station holds polling until 停止 and 读取.
        /** @private */ this.held = false;
        /** @private @type {Array<{resolve: (m: StatusMessage) => void, reject: (e: Error) => void}>} */
        this.statusWaits = [];
        /** @private @type {Set<(e: Error) => void>} */ this.readAborts = new Set();
    }

    /** True from the station's hello until the connection ends. */
    get connected() {
        return this.state !== null;
    }

    /**
     * Events: "hello", "card", "fingerprint", "reading", "status", "error" (the station's
     * messages), "message" (every message), "connection" (the client's own: true at the
     * station's hello, false when it is gone or close() was called).
     * @param {string} type
     * @param {Handler} handler
     */
    on(type, handler) {
        let set = this.handlers.get(type);
        if (!set) this.handlers.set(type, (set = new Set()));
        set.add(handler);
        return this;
    }

    /**
     * @param {string} type
     * @param {Handler} handler
     */
    off(type, handler) {
        this.handlers.get(type)?.delete(handler);
        return this;
    }

    // Connects, and connects again with a growing pause whenever the station closes or is
    // not there (the service off, the station not started, or this page's origin not listed:
    // a browser does not tell them apart). Calling it again while connecting, connected or
    // waiting to retry does nothing: there is one socket, and every event comes once.
    connect() {
        if (this.wanted) return this;
        this.wanted = true;
        this.delay = this.retryMs;
        this.open();
        return this;
    }

    // Stops reconnecting and closes the socket; "connection" false follows if it was up.
    close() {
        this.wanted = false;
        if (this.retry !== null) clearTimeout(this.retry);
        this.retry = null;
        const socket = this.socket;
        if (socket) {
            this.socket = null;
            socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null;
            socket.close(1000);
        }
        this.lost(new ReaderDeskError("closed", "the client was closed"));
        return this;
    }

    /** As pressing 读取; resolves when sent: the station answers with "reading" or "error". */
    start() {
        return this.send({ type: "start" });
    }

    /** As pressing 停止; resolves when sent. */
    stop() {
        return this.send({ type: "stop" });
    }

    /** @returns {Promise<StatusMessage>} the station's answer */
    status() {
        // The station answers a status to the page that asked alone, in order.
        return this.send({ type: "status" }).then(
            () => new Promise((resolve, reject) => this.statusWaits.push({ resolve, reject })),
        );
    }

    /**
     * @param {object} message
     * @returns {Promise<void>}
     */
    send(message) {
        const socket = this.socket;
        if (!this.connected || !socket || socket.readyState !== OPEN)
            return Promise.reject(
                new ReaderDeskError("not_connected", "not connected to the ReaderDesk station"),
            );
        try {
            socket.send(JSON.stringify(message));
        } catch (error) {
            return Promise.reject(error);
        }
        return Promise.resolve();
    }

    /**
     * One card, and its fingerprint result when the card has fingerprints, tied by `read`.
     * @param {ReadCardOptions} [options]
     * @returns {Promise<ReadResult>}
     */
    readCard(options = {}) {
        const { timeout = 120000, start = true, signal } = options;
        if (!this.connected)
            return Promise.reject(
                new ReaderDeskError("not_connected", "not connected to the ReaderDesk station"),
            );
        return new Promise((resolve, reject) => {
            /** @type {CardMessage | null} */
            let card = null;
            /** @type {ReturnType<typeof setTimeout> | null} */
            let timer = null;
            let pressed = false; // a 读取 of ours was sent
            const finish = () => {
                this.off("card", onCard).off("fingerprint", onFingerprint);
                this.off("reading", onReading).off("error", onError);
                this.readAborts.delete(fail);
                if (timer !== null) clearTimeout(timer);
                signal?.removeEventListener("abort", onAbort);
            };
            /** @param {Error} error */
            const fail = (error) => {
                finish();
                reject(error);
            };
            /** @param {CardMessage} message */
            const onCard = (message) => {
                if (card !== null) {
                    fail(
                        new ReaderDeskError(
                            "replaced",
                            `card ${message.read} replaced card ${card.read} before its fingerprint check ended`,
                        ),
                    );
                    return;
                }
                card = message;
                if (!message.fingerprints) {
                    finish();
                    resolve({ card: message, fingerprint: null });
                }
            };
            /** @param {FingerprintMessage} message */
            const onFingerprint = (message) => {
                if (card === null || message.read !== card.read) return; // another card's
                finish();
                resolve({ card, fingerprint: message });
            };
            // Set while a 停止 and 读取 of ours is under way: its 停止 does not end this read.
            let pressing = false;
            /** @param {{reading: boolean}} message */
            const onReading = (message) => {
                if (message.reading) pressing = false;
                if (message.reading || pressing) return;
                fail(
                    new ReaderDeskError(
                        "stopped",
                        card === null
                            ? "reading was stopped before a card was read"
                            : `reading was stopped before the fingerprint check of card ${card.read} ended`,
                    ),
                );
            };
            /** @param {{error: string}} message */
            const onError = (message) => {
                if (pressed && message.error === "reader_not_ready")
                    fail(new ReaderDeskError("reader_not_ready", "the station has no card reader"));
            };
            const onAbort = () =>
                fail(
                    signal?.reason instanceof Error
                        ? signal.reason
                        : new ReaderDeskError("aborted", "the read was aborted"),
                );
            if (signal?.aborted) {
                onAbort();
                return;
            }
            signal?.addEventListener("abort", onAbort);
            this.on("card", onCard).on("fingerprint", onFingerprint);
            this.on("reading", onReading).on("error", onError);
            this.readAborts.add(fail);
            if (timeout > 0)
                timer = setTimeout(
                    () =>
                        fail(
                            new ReaderDeskError(
                                "timeout",
                                card === null
                                    ? `no card within ${timeout} ms`
                                    : `no fingerprint result for card ${card.read} within ${timeout} ms`,
                            ),
                        ),
                    timeout,
                );
            if (!start || !this.state) return;
            // What the operator would press: 读取 when reading is off; 停止 and 读取 when the
            // station holds polling after a card without fingerprints.
            if (!this.state.reading) {
                pressed = true;
                this.start().catch(fail);
            } else if (this.held) {
                pressed = pressing = true;
                this.stop()
                    .then(() => this.start())
                    .catch(fail);
            }
        });
    }

    /** @private */
    open() {
        const socket = new this.socketClass(this.url);
        this.socket = socket;
        socket.onmessage = (/** @type {{data: unknown}} */ event) => {
            if (this.socket === socket) this.received(event.data);
        };
        socket.onclose = () => {
            if (this.socket !== socket) return;
            this.socket = null;
            this.lost(new ReaderDeskError("disconnected", "the station closed the connection"));
            if (!this.wanted) return;
            this.retry = setTimeout(() => {
                this.retry = null;
                this.open();
            }, this.delay);
            this.delay = Math.min(this.delay * 2, this.maxRetryMs);
        };
    }

    /**
     * @private
     * @param {unknown} data
     */
    received(data) {
        if (typeof data !== "string") return;
        /** @type {any} */
        let message;
        try {
            message = JSON.parse(data);
        } catch {
            return;
        }
        if (message === null || typeof message !== "object" || Array.isArray(message)) return;
        const type = message.type;
        if (type === "hello" || type === "status" || type === "reading") {
            /** @type {StationState} */
            const state = this.state || { reader_ready: false, scanner_ready: false, reading: false };
            if (type !== "reading") {
                state.reader_ready = message.reader_ready === true;
                state.scanner_ready = message.scanner_ready === true;
            }
            state.reading = message.reading === true;
            // 停止 ends the hold; a 读取 while reading changes nothing, so a true does not.
            if (type === "hello" || !state.reading) this.held = false;
            const first = this.state === null && type === "hello";
            if (this.state !== null || first) this.state = state;
            if (first) {
                this.delay = this.retryMs;
                this.emit("connection", true);
            }
        } else if (type === "card") {
            this.held = message.fingerprints === false;
        }
        if (!this.connected) return; // nothing counts before the hello
        if (type === "status") this.statusWaits.shift()?.resolve(message);
        this.emit("message", message);
        if (STATION_TYPES.has(type)) this.emit(type, message);
    }

    /**
     * The connection ended: what waits on it fails, and the page hears it once.
     * @private
     * @param {Error} error
     */
    lost(error) {
        const wasConnected = this.connected;
        this.state = null;
        this.held = false;
        for (const wait of this.statusWaits.splice(0)) wait.reject(error);
        for (const fail of [...this.readAborts]) fail(error);
        if (wasConnected) this.emit("connection", false);
    }

    /**
     * @private
     * @param {string} type
     * @param {unknown} value
     */
    emit(type, value) {
        const set = this.handlers.get(type);
        if (!set) return;
        // A copy: a handler may call on() or off(). A handler that throws does not keep the
        // others from hearing the event, and its error still reaches the console.
        for (const handler of [...set]) {
            try {
                handler(value);
            } catch (error) {
                if (typeof globalThis.reportError === "function") globalThis.reportError(error);
                else setTimeout(() => { throw error; });
            }
        }
    }
}

/** @type {typeof import("./readerdesk-client.mjs").ReaderDeskClient} */
const declared = ReaderDeskClient; // tsc --checkJs: the class is what the declarations say
/** @type {typeof import("./readerdesk-client.mjs").ReaderDeskError} */
const declaredError = ReaderDeskError;
void declared, declaredError;
