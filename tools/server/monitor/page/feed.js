// The live feed: a WebSocket to /feed on the server that served the page.
// Messages are JSON objects whose "t" names their kind; commands go back
// as text. The page hears when the server closes the bus or the
// connection ends.
export class Feed {
  constructor(handlers) {
    this.handlers = handlers;
    this.socket = new WebSocket(`ws://${location.host}/feed`);
    this.socket.addEventListener('open', () => handlers.open());
    this.socket.addEventListener('message', (event) => {
      const message = JSON.parse(event.data);
      const handler = handlers[message.t];
      if (handler) handler(message);
    });
    this.socket.addEventListener('close', () => handlers.ended());
  }

  command(text) {
    if (this.socket.readyState === WebSocket.OPEN) this.socket.send(text);
  }
}
