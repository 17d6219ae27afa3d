// A WebSocket client of the ws package, for the test relay's checks:
//   node client.js <ws address> <what> [hex of a relay frame]
// It prints "open", "message <hex of its first byte> <length>", "pong", "ping",
// "status <code>" for a refused upgrade and "close <code>" for the
// server's Close (1006 when none came), and ends when the connection does.
'use strict';
const crypto = require('crypto');
const WebSocket = require('ws');

const [address, what, hex] = process.argv.slice(2);
const frame = hex ? Buffer.from(hex, 'hex') : Buffer.alloc(0);
const say = (line) => process.stdout.write(line + '\n');

// A masked frame of the client's, written by hand where ws would refuse to.
function masked(first, payload, lengthBytes) {
  const key = crypto.randomBytes(4);
  const body = Buffer.from(payload);
  for (let i = 0; i < body.length; i++) body[i] ^= key[i & 3];
  const head = lengthBytes || (body.length < 126 ? [0x80 | body.length] : [0x80 | 126, body.length >> 8, body.length & 255]);
  return Buffer.concat([Buffer.from([first].concat(head)), key, body]);
}

const options = what === 'version-8' ? { protocolVersion: 8 } : what === 'idle-no-pong' ? { autoPong: false } : {};
const ws = new WebSocket(address, options);
const raw = (bytes) => ws._socket.write(bytes);
ws.on('unexpected-response', (req, res) => {
  say('status ' + res.statusCode);
  process.exit(0);
});
ws.on('error', (e) => say('error ' + e.message));
ws.on('pong', () => say('pong'));
ws.on('ping', () => say('ping'));
ws.on('message', (data) => {
  say('message ' + data.subarray(0, 1).toString('hex') + ' ' + data.length);
  if (what === 'fragments') ws.close(4000, 'done');
});
ws.on('close', (code) => {
  say('close ' + code);
  process.exit(0);
});
ws.on('open', () => {
  say('open');
  switch (what) {
    case 'fragments': {
      // The relay frame in three fragments with a ping between each.
      const a = Math.floor(frame.length / 3), b = Math.floor((2 * frame.length) / 3);
      ws.send(frame.subarray(0, a), { binary: true, fin: false });
      ws.ping(Buffer.from('one'));
      ws.send(frame.subarray(a, b), { binary: true, fin: false });
      ws.ping();
      ws.send(frame.subarray(b), { binary: true, fin: true });
      break;
    }
    case 'ping-126': raw(masked(0x89, Buffer.alloc(126, 1))); break;
    case 'unmasked': raw(Buffer.from([0x82, 0x03, 0x04, 0x00, 0x00])); break;
    case 'oversize': raw(masked(0x82, Buffer.alloc(0), [0x80 | 127, 0, 0, 0, 0, 0, 1, 0, 1])); break;
    case 'over-limit-in-fragments':
      ws.send(Buffer.alloc(40000, 1), { binary: true, fin: false });
      ws.send(Buffer.alloc(40000, 1), { binary: true, fin: true });
      break;
    case 'bad-utf8': raw(masked(0x81, [0x68, 0xc3, 0x28])); break;
    case 'text': ws.send('hello'); break;
    case 'rsv1': raw(masked(0xc2, [0x04, 0x00, 0x00])); break;
    case 'close-1-byte': raw(masked(0x88, [0x03])); break;
    case 'close-1004': raw(masked(0x88, [0x03, 0xec])); break;
    case 'close-4001': ws.close(4001); break;
    case 'close-none': ws.close(); break;
    // The hello, then nothing: ws answers the server's pings by itself (or,
    // with no-pong, does not); after 2.5 s it closes with 4000 if still open.
    case 'idle':
    case 'idle-no-pong':
      ws.send(frame, { binary: true });
      setTimeout(() => ws.close(4000), 2500);
      break;
    case 'empty': ws.send(Buffer.alloc(0), { binary: true }); break;
    default: say('unknown ' + what); process.exit(2);
  }
});
