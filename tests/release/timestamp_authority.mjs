// A throw-away RFC 3161 time-stamp authority on 127.0.0.1, for the release test: each POSTed
// request is answered by `openssl ts -reply` with the given configuration. Prints the port it
// listens on, then serves until it is ended; writes a line "request <n>" to standard error for
// each request it takes.
// Usage: node timestamp_authority.mjs <openssl ts configuration> [--never-answer | --refuse | --other-digest]
// With --never-answer it takes every request and answers none, as a stuck authority does; with
// --refuse it answers each with an HTTP error, as one that is out of order; with --other-digest
// it answers a stamp of another digest than the one asked for, as a faulty or hostile one.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [config, mode] = process.argv.slice(2);
const neverAnswer = mode === '--never-answer';
const refuse = mode === '--refuse';
const otherDigest = mode === '--other-digest';
// openssl reads the query from a file: a pipe from here is a socket, which it cannot open.
const work = mkdtempSync(join(tmpdir(), 'timestamp-authority-'));
let requests = 0;

const server = http.createServer((request, response) => {
  const query = [];
  request.on('data', (chunk) => query.push(chunk));
  request.on('end', () => {
    console.error(`request ${++requests}`);
    if (neverAnswer) return;
    if (refuse) {
      response.writeHead(503).end();
      return;
    }
    const queryFile = join(work, `${requests}.tsq`);
    const replyFile = join(work, `${requests}.tsr`);
    writeFileSync(queryFile, Buffer.concat(query));
    const reply = () => execFile('openssl', ['ts', '-reply', '-config', config, '-queryfile', queryFile, '-out', replyFile], (error) => {
      if (error) {
        console.error(error.message);
        response.writeHead(500).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': 'application/timestamp-reply' }).end(readFileSync(replyFile));
    });
    if (!otherDigest) {
      reply();
      return;
    }
    execFile('openssl', ['ts', '-query', '-digest', 'ab'.repeat(32), '-sha256', '-cert', '-out', queryFile], (error) => {
      if (error) {
        console.error(error.message);
        response.writeHead(500).end();
        return;
      }
      reply();
    });
  });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
