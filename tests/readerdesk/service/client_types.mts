// Compiled, never run: a page's use of the web client, checked by tsc against the
// client's declarations (as the client itself is, with --checkJs).
import { ReaderDeskClient, ReaderDeskError } from "../../../examples/web/readerdesk-client.mjs";
import type { CardMessage, ReadResult } from "../../../examples/web/readerdesk-client.mjs";

const station = new ReaderDeskClient({ port: 1011 }).connect();
const onCard = (card: CardMessage): string | undefined => card.fields.name;
station.on("card", onCard).off("card", onCard);
station.on("connection", (up: boolean) => up);
station.on("fingerprint", (check) => (check.score ?? 0).toFixed(2));

export async function checkIn(): Promise<string> {
    try {
        const { card, fingerprint }: ReadResult = await station.readCard({ timeout: 60000 });
        return `${card.read} ${card.fields.id_number ?? ""} ${fingerprint?.result ?? "none"}`;
    } catch (error) {
        if (error instanceof ReaderDeskError && error.code === "replaced") return "again";
        throw error;
    } finally {
        const { reading }: { reading: boolean } = await station.status();
        if (reading) await station.stop();
        station.close();
    }
}
