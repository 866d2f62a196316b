// Reads a run's WARC file back with warcio (tools/warc/) and holds it against the collection
// folder the run stored:
//   node warc_sample_check.js WARC FOLDER [--coded FILE]... [--wire DIR] [--origin-form]
// There must be a warcinfo record, a request and a response record for each exchange, and the
// collection's metadata record, whose block is FOLDER/manifest.json: 2 x requests + 2 in all.
// Each response must be a 200 whose payload, its chunked framing taken off and its gzip coding
// undone, has the SHA-256 that FOLDER/SHA256SUMS gives the file its URL names, and every file
// SHA256SUMS lists must have come in one. With --coded, the gzip-coded answers' payloads, still
// coded, are those files, in order. With --wire (a folder the delay relay recorded the run's
// connections in), the descriptor call's request record is what its connection carried, byte for
// byte, and the response records hold as many bytes as came down every connection. With
// --origin-form, every request line names a path, as the origin sees it, and no request holds a
// Proxy-Authorization. Prints "N records" and exits 0 when all holds.
"use strict";
const fs = require("fs");
const path = require("path");
const crypto = require("crypto");
const zlib = require("zlib");
const {WARCParser} = require(path.join(__dirname, "../tools/warc/node_modules/warcio"));

const failures = [];
const check = (condition, what) => condition || failures.push(what);
const sha256 = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");

function dechunked(body) {
  const parts = [];
  for (let at = 0;;) {
    const lineEnd = body.indexOf("\r\n", at);
    const size = parseInt(body.subarray(at, lineEnd).toString("latin1"), 16);
    if (!(size > 0)) return Buffer.concat(parts);
    parts.push(body.subarray(lineEnd + 2, lineEnd + 2 + size));
    at = lineEnd + 2 + size + 2;
  }
}

// The status, the headers (lower-case names) and the body of an HTTP message's bytes.
function httpMessage(block) {
  const headEnd = block.indexOf("\r\n\r\n");
  const lines = block.subarray(0, headEnd).toString("latin1").split("\r\n");
  const headers = {};
  for (const line of lines.slice(1)) {
    const colon = line.indexOf(":");
    headers[line.slice(0, colon).toLowerCase()] = line.slice(colon + 1).trim();
  }
  return {first: lines[0], headers, body: block.subarray(headEnd + 4)};
}

async function main() {
  const [warc, folder, ...options] = process.argv.slice(2);
  const option = (name) => options.flatMap((o, i) => (o === name ? [options[i + 1]] : []));
  const records = [];
  const parser = new WARCParser(fs.createReadStream(warc), {parseHttp: false});
  for await (const record of parser)
    records.push({record, block: Buffer.from(await record.readFully(false))});
  const ofType = (type) => records.filter(({record}) => record.warcType === type);
  const requests = ofType("request"), responses = ofType("response");
  check(ofType("warcinfo").length === 1 && ofType("metadata").length === 1,
        "not one warcinfo and one metadata record");
  check(records.length === 2 * requests.length + 2 && responses.length === requests.length,
        `${records.length} records for ${requests.length} requests`);
  const manifest = fs.readFileSync(path.join(folder, "manifest.json"));
  check(ofType("metadata").every(({block}) => block.equals(manifest)),
        "the metadata record is not manifest.json");

  const sums = new Map();
  for (const line of fs.readFileSync(path.join(folder, "SHA256SUMS"), "latin1").split("\n"))
    if (line) sums.set(line.slice(66), line.slice(0, 64));
  const unanswered = new Set(sums.keys());
  const coded = [];
  for (const {record, block} of responses) {
    const uri = record.warcTargetURI;
    const file = uri.endsWith("/VantoraService.asmx") ? "soap.xml"
                                                       : uri.replace(/^.*\/data\/[^/]+\//, "");
    const {first, headers, body} = httpMessage(block);
    check(first.startsWith("HTTP/1.1 200 "), `${uri}: ${first}`);
    let payload = headers["transfer-encoding"] === "chunked" ? dechunked(body) : body;
    if (headers["content-encoding"] === "gzip") {
      coded.push(payload);
      payload = zlib.gunzipSync(payload);
    }
    check(sums.get(file) === sha256(payload), `${uri}: the payload is not the stored ${file}`);
    unanswered.delete(file);
  }
  check(unanswered.size === 0, `stored with no response record: ${[...unanswered].join(" ")}`);
  const codedFiles = option("--coded");
  check(coded.length === codedFiles.length &&
            codedFiles.every((file, i) => coded[i].equals(fs.readFileSync(file))),
        `${coded.length} gzip-coded payloads, not the ${codedFiles.length} coded files given`);

  for (const wire of option("--wire")) {
    const ups = fs.readdirSync(wire).filter((name) => name.endsWith(".up"));
    const call = ups.map((name) => fs.readFileSync(path.join(wire, name)))
                     .filter((bytes) => bytes.toString("latin1").startsWith("POST "));
    const recorded = requests.filter(({block}) => block.toString("latin1").startsWith("POST "));
    check(call.length === 1 && recorded.length === 1 && recorded[0].block.equals(call[0]),
          "the descriptor call's request record is not the bytes its connection carried");
    const down = fs.readdirSync(wire).filter((name) => name.endsWith(".down"))
                     .reduce((sum, name) => sum + fs.statSync(path.join(wire, name)).size, 0);
    const answered = responses.reduce((sum, {block}) => sum + block.length, 0);
    check(down === answered, `${answered} bytes in response records, ${down} came down`);
  }
  if (options.includes("--origin-form"))
    for (const {block} of requests) {
      const text = block.toString("latin1");
      check(/^(GET|POST) \/\S* HTTP\/1\.1\r\n/.test(text) && !/^proxy-authorization:/im.test(text),
            `not as the origin sees it: ${text.split("\r\n")[0]}`);
    }
  for (const failure of failures) console.error(failure);
  console.log(`${records.length} records`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
