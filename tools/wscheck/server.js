// A WebSocket server of the ws package on 127.0.0.1, for the client's
// checks. It prints "port N" once listening, then one line for what each
// connection shows: "host <Host header>", "message <bytes>", "pong <its text>", "close <code>"
// (the code of the client's Close; 1006 when none came). The request's path
// picks what the server does. It ends when its standard input closes.
'use strict';
const { WebSocketServer } = require('ws');

const say = (line) => process.stdout.write(line + '\n');

// A valid relay frame of the given size: type 17, its length after the
// three-byte head.
function relayFrame(size) {
  const b = Buffer.alloc(size, 7);
  b[0] = 17;
  b.writeUInt16LE(size - 3 > 0xffff ? 0xffff : size - 3, 1);
  return b;
}

// The handshake answer of some paths is spoiled before it leaves.
const spoil = {
  '/no-upgrade': (h) => h.filter((l) => !/^upgrade:/i.test(l)),
  '/no-connection': (h) => h.filter((l) => !/^connection:/i.test(l)),
  '/extension': (h) => h.concat(['Sec-WebSocket-Extensions: permessage-deflate']),
  '/protocol': (h) => h.concat(['Sec-WebSocket-Protocol: chat']),
};

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0, maxPayload: 1 << 20 });
wss.on('headers', (headers, req) => {
  const f = spoil[req.url];
  if (f) {
    const changed = f(headers.slice());
    headers.length = 0;
    headers.push(...changed);
  }
});
wss.on('connection', (ws, req) => {
  const path = req.url;
  say('host ' + req.headers.host);
  ws.on('close', (code) => say('close ' + code));
  ws.on('pong', (data) => say('pong ' + data.toString()));
  ws.on('error', (e) => say('error ' + e.message));
  ws.on('message', (data, isBinary) => {
    say('message ' + data.length);
    if (path !== '/echo' || !isBinary) return;
    // Back in three fragments, a ping and a pong between them.
    const a = Math.floor(data.length / 3), b = Math.floor((2 * data.length) / 3);
    ws.send(data.subarray(0, a), { binary: true, fin: false });
    ws.ping(Buffer.from('between'));
    ws.send(data.subarray(a, b), { binary: true, fin: false });
    ws.pong();
    ws.send(data.subarray(b), { binary: true, fin: true });
  });
  const raw = (bytes) => ws._socket.write(Buffer.from(bytes));
  if (path === '/limit') {
    // The whole limit in two fragments, then one byte more in three.
    const whole = relayFrame(65536);
    ws.send(whole.subarray(0, 40000), { binary: true, fin: false });
    ws.send(whole.subarray(40000), { binary: true, fin: true });
    const over = relayFrame(65537);
    ws.send(over.subarray(0, 30000), { binary: true, fin: false });
    ws.send(over.subarray(30000, 60000), { binary: true, fin: false });
    ws.send(over.subarray(60000), { binary: true, fin: true });
  } else if (path === '/ping') {
    ws.ping(Buffer.from('are you there'));
  } else if (path === '/text') {
    ws.send('a text message');
  } else if (path.startsWith('/close/')) {
    ws.close(Number(path.slice(7)), 'bye');
  } else if (path === '/close-none') {
    ws.close();
  } else if (path === '/close-1-byte') {
    raw([0x88, 0x01, 0x03]);
  } else if (path === '/close-1004') {
    raw([0x88, 0x02, 0x03, 0xec]);
  } else if (path === '/close-bad-utf8') {
    raw([0x88, 0x04, 0x03, 0xe8, 0xc3, 0x28]);
  }
});
wss.on('listening', () => say('port ' + wss.address().port));
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
