// The web client's logic against a fake WebSocket: one socket however often connect() is
// called, close() and off(), promises that fail when nothing is connected, and readCard
// tying a fingerprint result to its card by `read`.
//   node --test tests/readerdesk/service/client_test.mjs
import { test } from "node:test";
import assert from "node:assert/strict";
import { ReaderDeskClient, ReaderDeskError } from "../../../examples/web/readerdesk-client.mjs";

class FakeSocket {
    static made = [];
    constructor(url) {
        this.url = url;
        this.readyState = 0;
        this.sent = [];
        this.closedWith = null;
        FakeSocket.made.push(this);
    }
    send(text) {
        this.sent.push(JSON.parse(text));
    }
    close(code) {
        this.closedWith = code;
        this.readyState = 3;
    }
    // The station's side.
    accept(state = {}) {
        this.readyState = 1;
        this.onopen?.({});
        this.push({ type: "hello", protocol: 1, station: "0.1.0", reader_ready: true,
                    scanner_ready: true, reading: false, ...state });
    }
    push(message) {
        this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) });
    }
    drop() {
        this.readyState = 3;
        this.onclose?.({ code: 1006 });
    }
}

const resident = (read) => ({ type: "card", read, kind: "resident", fields: { name: "林晓雯" },
                              photo: null, fingerprints: true });
const foreigner = (read) => ({ type: "card", read, kind: "foreigner", fields: { name: "安娜" },
                               photo: null, fingerprints: false });
const match = (read) => ({ type: "fingerprint", read, result: "match", score: 0.94, finger: "右手拇指" });

function connected(state) {
    FakeSocket.made = [];
    const client = new ReaderDeskClient({ WebSocket: FakeSocket, retryMs: 1000, maxRetryMs: 4000 });
    const heard = [];
    for (const type of ["connection", "hello", "card", "fingerprint", "reading", "status", "error"])
        client.on(type, (value) => heard.push([type, type === "connection" ? value : value.type]));
    client.connect();
    FakeSocket.made[0].accept(state);
    return { client, socket: FakeSocket.made[0], heard };
}

// Node's fake clock (node 20.4 and later), ended with the test.
function fakeTimers(t) {
    if (!t.mock.timers) {
        t.skip("this node has no mock timers");
        return null;
    }
    t.mock.timers.enable({ apis: ["setTimeout"] });
    return t.mock.timers;
}

const rejectsWith = (promise, code, pattern) =>
    assert.rejects(promise, (error) => {
        assert.ok(error instanceof ReaderDeskError, String(error));
        assert.equal(error.code, code, error.message);
        if (pattern) assert.match(error.message, pattern);
        return true;
    });

test("connect() while connecting or connected makes no second socket; each event comes once", () => {
    FakeSocket.made = [];
    const client = new ReaderDeskClient({ WebSocket: FakeSocket });
    const heard = [];
    client.on("connection", (up) => heard.push(up)).on("card", (card) => heard.push(card.read));
    client.connect();
    client.connect();
    FakeSocket.made[0].accept();
    client.connect();
    FakeSocket.made[0].push(resident(1));
    assert.equal(FakeSocket.made.length, 1);
    assert.equal(FakeSocket.made[0].url, "ws://127.0.0.1:1011/v1/station");
    assert.deepEqual(heard, [true, 1]);
});

test("close() stops reconnecting, closes the socket, says connection false once", async (t) => {
    const timers = fakeTimers(t);
    if (!timers) return;
    {
        const { client, socket, heard } = connected();
        const read = client.readCard();
        client.close();
        client.close();
        assert.equal(socket.closedWith, 1000);
        assert.deepEqual(heard.filter(([type]) => type === "connection"), [["connection", true],
                                                                          ["connection", false]]);
        await rejectsWith(read, "closed");
        await rejectsWith(client.start(), "not_connected");
        timers.tick(60000);
        assert.equal(FakeSocket.made.length, 1, "no socket after close()");
    }
});

test("the station going away: waits fail, connecting again with a growing pause, reset by a hello", async (t) => {
    const timers = fakeTimers(t);
    if (!timers) return;
    {
        const { client, socket, heard } = connected();
        const status = client.status();
        const read = client.readCard({ timeout: 0 });
        const failed = Promise.all([rejectsWith(status, "disconnected"),
                                    rejectsWith(read, "disconnected")]);
        await Promise.resolve(); // status() has sent its request
        socket.drop();
        await failed;
        assert.deepEqual(heard.at(-1), ["connection", false]);
        // Refused each time (no hello): 1 s, 2 s, 4 s, 4 s.
        const made = () => FakeSocket.made.length;
        for (const pause of [1000, 2000, 4000, 4000]) {
            const before = made();
            timers.tick(pause - 1);
            assert.equal(made(), before, `not before ${pause} ms`);
            timers.tick(1);
            assert.equal(made(), before + 1, `after ${pause} ms`);
            FakeSocket.made.at(-1).drop();
        }
        timers.tick(4000);
        FakeSocket.made.at(-1).accept();
        assert.deepEqual(heard.slice(-2), [["connection", true], ["hello", "hello"]]);
        FakeSocket.made.at(-1).drop();
        const before = made();
        timers.tick(1000);
        assert.equal(made(), before + 1, "the pause starts again at 1 s after a hello");
    }
});

test("send(), start(), status() and readCard() reject when not connected; status() resolves with the answer", async () => {
    FakeSocket.made = [];
    const client = new ReaderDeskClient({ WebSocket: FakeSocket });
    await rejectsWith(client.send({ type: "status" }), "not_connected");
    await rejectsWith(client.readCard(), "not_connected");
    client.connect();
    FakeSocket.made[0].readyState = 1; // open, but no hello yet
    await rejectsWith(client.start(), "not_connected");
    FakeSocket.made[0].accept();
    const status = client.status();
    await Promise.resolve();
    FakeSocket.made[0].push({ type: "status", reader_ready: true, scanner_ready: false, reading: true });
    assert.deepEqual(await status, { type: "status", reader_ready: true, scanner_ready: false,
                                     reading: true });
    assert.deepEqual(client.state, { reader_ready: true, scanner_ready: false, reading: true });
    assert.deepEqual(FakeSocket.made[0].sent, [{ type: "status" }]);
});

test("readCard ties the fingerprint result to its card by read", async (t) => {
    const cases = [
        { name: "another read's result is ignored",
          messages: [match(7), resident(8), match(7), match(8)], read: 8, fingerprint: 8 },
        { name: "a card without fingerprints resolves at once",
          messages: [foreigner(3), match(3)], read: 3, fingerprint: null },
        { name: "a newer card before the result",
          messages: [resident(4), foreigner(5), match(5)], code: "replaced",
          why: /card 5 replaced card 4 before its fingerprint check ended/ },
        { name: "reading stopped before the result",
          messages: [resident(4), { type: "reading", reading: false }, match(4)], code: "stopped",
          why: /fingerprint check of card 4/ },
    ];
    for (const c of cases) {
        await t.test(c.name, async () => {
            const { client, socket } = connected({ reading: true });
            const read = client.readCard({ timeout: 0 });
            for (const message of c.messages) socket.push(message);
            if (c.code) {
                await rejectsWith(read, c.code, c.why);
            } else {
                const { card, fingerprint } = await read;
                assert.equal(card.read, c.read);
                assert.equal(fingerprint === null ? null : fingerprint.read, c.fingerprint);
            }
            assert.deepEqual(socket.sent, [], "reading was on: nothing pressed");
        });
    }
});

test("readCard times out, and presses what the operator would", async (t) => {
    await t.test("a timeout says what it waited for", async (t) => {
        const timers = fakeTimers(t);
        if (!timers) return;
        {
            const { client, socket } = connected({ reading: true });
            const read = client.readCard({ timeout: 5000 });
            socket.push(resident(2));
            timers.tick(5000);
            await rejectsWith(read, "timeout", /no fingerprint result for card 2 within 5000 ms/);
        }
    });
    await t.test("reading off: 读取", async () => {
        const { client, socket } = connected({ reading: false });
        const read = client.readCard();
        await new Promise((resolve) => setImmediate(resolve));
        assert.deepEqual(socket.sent, [{ type: "start" }]);
        socket.push({ type: "reading", reading: true });
        socket.push(foreigner(1));
        assert.equal((await read).card.read, 1);
    });
    await t.test("held after a foreigner's card: 停止 and 读取, whose 停止 does not end the read", async () => {
        const { client, socket } = connected({ reading: true });
        socket.push(foreigner(1));
        socket.push({ type: "reading", reading: true }); // a start while reading: still held
        const read = client.readCard({ timeout: 0 });
        await new Promise((resolve) => setImmediate(resolve));
        assert.deepEqual(socket.sent, [{ type: "stop" }, { type: "start" }]);
        socket.push({ type: "reading", reading: false });
        socket.push({ type: "reading", reading: true });
        socket.push(resident(2));
        socket.push(match(2));
        assert.equal((await read).fingerprint.read, 2);
    });
    await t.test("no reader: the station's error ends the read", async () => {
        const { client, socket } = connected({ reading: false, reader_ready: false });
        const read = client.readCard({ timeout: 0 });
        await new Promise((resolve) => setImmediate(resolve));
        socket.push({ type: "error", error: "reader_not_ready", message: "no card reader" });
        await rejectsWith(read, "reader_not_ready");
    });
});

test("off() removes a handler; a throwing handler keeps the others and the client working", async () => {
    const thrown = [];
    const report = globalThis.reportError;
    globalThis.reportError = (error) => thrown.push(error.message);
    try {
        const { client, socket } = connected();
        const reads = [];
        const keep = (card) => reads.push(card.read);
        const drop = () => reads.push("dropped");
        client.on("card", () => { throw new Error("page fault"); }).on("card", keep).on("card", drop);
        client.on("card", keep); // the same handler twice is one
        client.off("card", drop);
        socket.push(resident(1));
        socket.push("not json");
        socket.push({ type: "connection", value: false }); // cannot pose as the client's own event
        socket.push(resident(2));
        assert.deepEqual(reads, [1, 2]);
        assert.deepEqual(thrown, ["page fault", "page fault"]);
        assert.equal(client.connected, true);
    } finally {
        globalThis.reportError = report;
    }
});
