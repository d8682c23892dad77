// Node's own http module for the interop run: static files from a folder (GET, HEAD), an echo of the
// form body (POST to /echo), the same echo without a length (POST to /stream) and a 204 (/nocontent). With a certificate and its key, its https module answers over TLS.
//
//     node node_server.js ADDRESS PORT FOLDER [CERTIFICATE KEY]
'use strict';
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');

const [address, port, folder, certificate, key] = process.argv.slice(2);

function answer(request, response) {
  const target = request.url.split('?')[0];
  if (request.method === 'POST' && target === '/stream') {
    // The echo that does not know its length: written without one, so Node frames it chunked.
    const pieces = [];
    request.on('data', (piece) => pieces.push(piece));
    request.on('end', () => {
      response.writeHead(200, {'Content-Type': 'application/json'});
      const body = Buffer.concat(pieces);
      for (let at = 0; at < body.length; at += 4096) {
        response.write(body.subarray(at, at + 4096));
      }
      response.end();
    });
    return;
  }
  if (target === '/nocontent') {
    request.resume();
    response.writeHead(204);
    response.end();
    return;
  }
  if (request.method === 'POST' && target === '/echo') {
    const pieces = [];
    request.on('data', (piece) => pieces.push(piece));
    request.on('end', () => {
      const body = Buffer.concat(pieces);
      response.writeHead(200, {'Content-Type': 'text/plain', 'Content-Length': body.length});
      response.end(body);
    });
    return;
  }
  const file = path.join(folder, path.normalize(target));
  if ((request.method !== 'GET' && request.method !== 'HEAD') || !file.startsWith(folder)) {
    response.writeHead(404);
    response.end();
    return;
  }
  fs.readFile(file, (error, body) => {
    if (error) {
      response.writeHead(404, {'Content-Type': 'text/plain'});
      response.end('not found\n');
      return;
    }
    response.writeHead(200, {'Content-Type': 'text/plain', 'Content-Length': body.length});
    response.end(body);
  });
}

const server = certificate ?
    https.createServer({cert: fs.readFileSync(certificate), key: fs.readFileSync(key)}, answer) :
    http.createServer(answer);
server.listen(Number(port), address);
