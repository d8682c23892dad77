// Node's own http module for the interop run: static files from a folder (GET), and an echo of the
// form body (POST to /echo). With a certificate and its key, its https module answers over TLS.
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
  if (request.method !== 'GET' || !file.startsWith(folder)) {
    response.writeHead(404);
    response.end();
    return;
  }
  fs.readFile(file, (error, body) => {
    if (error) {
      response.writeHead(404);
      response.end();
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
