// Reads WARC files back with warcio (tools/warc/), a reader written apart from ours, and checks
// them against what the test expected, computing every digest here:
//   node warc_check.js EXPECTED.json
// EXPECTED names the files of one archive in order ("files") and, unless it is null, each record
// the files hold in order ("records": type, and optionally uri, ip, truncated, block, payload and
// decoded, the bytes in base64, payload meaning no WARC-Payload-Digest when null). Every record
// must be a gzip member of its own that gunzips alone to exactly that record, the members must
// make up each file to its last byte, each file must begin with a warcinfo record naming it, and
// a request and its response must name each other. Prints "N records" and exits 0 when all holds.
"use strict";
const fs = require("fs");
const path = require("path");
const crypto = require("crypto");
const zlib = require("zlib");
const warcio = path.join(__dirname, "../tools/warc/node_modules/warcio");
if (!fs.existsSync(warcio)) {
  console.error("warcio is not installed in tools/warc/: run scripts/install-deps test");
  process.exit(1);
}
const {WARCParser} = require(warcio);

const failures = [];
function check(condition, what) {
  if (!condition) failures.push(what);
}

// RFC 4648 base32, written here rather than taken from the reader's own dependencies.
function base32(bytes) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let text = "", buffer = 0, bits = 0;
  for (const byte of bytes) {
    buffer = ((buffer << 8) | byte) & 0xffff;
    bits += 8;
    while (bits >= 5) {
      bits -= 5;
      text += alphabet[(buffer >> bits) & 31];
    }
  }
  if (bits > 0) text += alphabet[(buffer << (5 - bits)) & 31];
  while (text.length % 8) text += "=";
  return text;
}
const sha1 = (bytes) => "sha1:" + base32(crypto.createHash("sha1").update(bytes).digest());

// Each record with its raw block, where its member starts and how long the member is.
async function readRecords(file) {
  const records = [];
  const parser = new WARCParser(fs.createReadStream(file), {parseHttp: false});
  for await (const record of parser) {
    const block = Buffer.from(await record.readFully(false));
    records.push({record, block, offset: parser.offset, length: parser.recordLength});
  }
  return records;
}

function checkMembers(file, records) {
  const bytes = fs.readFileSync(file);
  let end = 0;
  for (const [i, {offset, length, block}] of records.entries()) {
    check(offset === end, `${file}: record ${i} starts at ${offset}, not where the last ended (${end})`);
    end = offset + length;
    let alone;
    try {
      alone = zlib.gunzipSync(bytes.subarray(offset, end));
    } catch (error) {
      check(false, `${file}: record ${i} is no gzip member of its own: ${error.message}`);
      continue;
    }
    const text = alone.toString("latin1");
    const headEnd = text.indexOf("\r\n\r\n") + 4;
    check(text.startsWith("WARC/1.1\r\n"), `${file}: record ${i} does not begin with WARC/1.1`);
    check(alone.length === headEnd + block.length + 4 && text.endsWith("\r\n\r\n"),
          `${file}: record ${i}'s member holds more or less than the record`);
  }
  check(end === bytes.length, `${file}: ${bytes.length - end} bytes after the last record`);
}

function checkRecord(where, {record, block}, expected) {
  const header = (name) => record.warcHeader(name);
  check(record.warcType === expected.type, `${where}: type ${record.warcType}, not ${expected.type}`);
  check(/^<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>$/.test(
            header("WARC-Record-ID")), `${where}: record id ${header("WARC-Record-ID")}`);
  check(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/.test(record.warcDate), `${where}: date ${record.warcDate}`);
  check(record.warcContentLength === block.length, `${where}: Content-Length is not the block's`);
  check(record.warcBlockDigest === sha1(block), `${where}: block digest ${record.warcBlockDigest}`);
  for (const [field, name] of [["uri", "WARC-Target-URI"], ["ip", "WARC-IP-Address"],
                               ["truncated", "WARC-Truncated"]])
    if (field in expected)
      check(header(name) == expected[field], `${where}: ${name} ${header(name)}, not ${expected[field]}`);
  if ("block" in expected)
    check(block.equals(Buffer.from(expected.block, "base64")), `${where}: the block is not the bytes given`);
  if (expected.payload === null)
    check(!record.warcPayloadDigest, `${where}: a payload digest on a record without payload`);
  else if ("payload" in expected) {
    const payload = Buffer.from(expected.payload, "base64");
    check(record.warcPayloadDigest === sha1(payload), `${where}: payload digest ${record.warcPayloadDigest}`);
    if ("decoded" in expected)
      check(zlib.gunzipSync(payload).equals(Buffer.from(expected.decoded, "base64")),
            `${where}: the coded payload does not decode to the answer`);
  }
}

// A request and the response after it are one capture.
function checkPairs(where, records) {
  for (let i = 0; i + 1 < records.length; ++i) {
    const request = records[i].record, response = records[i + 1].record;
    if (request.warcType !== "request") continue;
    check(response.warcType === "response", `${where}: record ${i + 1} is no response to the request before it`);
    const id = (record) => record.warcHeader("WARC-Record-ID");
    check((request.warcConcurrentTo || []).includes(id(response)) &&
              (response.warcConcurrentTo || []).includes(id(request)),
          `${where}: records ${i} and ${i + 1} do not name each other`);
    check(request.warcDate === response.warcDate, `${where}: records ${i} and ${i + 1} differ in date`);
  }
}

async function main() {
  const expected = JSON.parse(fs.readFileSync(process.argv[2], "utf8"));
  const directory = path.dirname(process.argv[2]);
  const all = [];
  for (const name of expected.files) {
    const file = path.join(directory, name);
    const records = await readRecords(file);
    checkMembers(name, records);
    check(records.length > 0 && records[0].record.warcType === "warcinfo" &&
              records[0].record.warcHeader("WARC-Filename") === name,
          `${name}: does not begin with its warcinfo record`);
    checkPairs(name, records);
    all.push(...records.map((record, i) => ({...record, where: `${name} record ${i}`})));
  }
  if (expected.records) {
    check(all.length === expected.records.length,
          `${all.length} records, not ${expected.records.length}`);
    all.forEach((record, i) => i < expected.records.length &&
                                checkRecord(record.where, record, expected.records[i]));
  } else {
    for (const record of all) checkRecord(record.where, record, {type: record.record.warcType});
  }
  for (const failure of failures) console.error(failure);
  console.log(`${all.length} records`);
  process.exit(failures.length ? 1 : 0);
}

main().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
