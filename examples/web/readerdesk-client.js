// ReaderDesk client: receives the reads of the ReaderDesk station on this computer
// through its local reader service (ws://127.0.0.1:<port>/v1/station). Copy this file into
// your application; it needs no framework and no build step. See docs/service.md.
//
//   const station = new ReaderDeskClient({ port: 24011 });
//   station.on("card", (card) => fill(card.fields, card.photo));
//   station.on("fingerprint", (check) => show(check.result, check.score));
//   station.on("connection", (up) => ...);   // true / false: the station is there or not
//   station.connect();
//   station.start();                          // as pressing 读取 on the station
"use strict";

class ReaderDeskClient {
  constructor({ port = 24011, host = "127.0.0.1", retryMs = 2000, maxRetryMs = 30000 } = {}) {
    this.url = `ws://${host}:${port}/v1/station`;
    this.retryMs = retryMs;
    this.maxRetryMs = maxRetryMs;
    this.handlers = {};
    this.socket = null;
    this.delay = retryMs;
    this.connected = false;
  }

  // type: "hello", "card", "fingerprint", "reading", "status", "error", or "connection"
  // (the client's own: true when the station answers, false when it is gone).
  on(type, handler) {
    (this.handlers[type] = this.handlers[type] || []).push(handler);
    return this;
  }

  // Connects, and connects again after the station closed or was not there (the service
  // is off, the station not started, or this page's origin not listed by the station's
  // administrator: a browser does not tell the three apart).
  connect() {
    const socket = new WebSocket(this.url);
    this.socket = socket;
    socket.onopen = () => {
      this.delay = this.retryMs;
    };
    socket.onmessage = (event) => {
      let message;
      try {
        message = JSON.parse(event.data);
      } catch (error) {
        return;
      }
      if (message.type === "hello" && !this.connected) {
        this.connected = true;
        this.emit("connection", true);
      }
      this.emit(message.type, message);
    };
    socket.onclose = () => {
      if (this.socket !== socket) return;
      if (this.connected) {
        this.connected = false;
        this.emit("connection", false);
      }
      this.socket = null;
      setTimeout(() => this.connect(), this.delay);
      this.delay = Math.min(this.delay * 2, this.maxRetryMs);
    };
  }

  start() {
    return this.send({ type: "start" });
  }
  stop() {
    return this.send({ type: "stop" });
  }
  status() {
    return this.send({ type: "status" });
  }

  send(object) {
    if (!this.socket || this.socket.readyState !== WebSocket.OPEN) return false;
    this.socket.send(JSON.stringify(object));
    return true;
  }

  emit(type, value) {
    for (const handler of this.handlers[type] || []) handler(value);
  }
}
