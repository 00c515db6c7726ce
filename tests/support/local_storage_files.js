// Reads what Chromium's local storage has written to disk: the write batches of the LevelDB logs
// in a profile's "Local Storage/leveldb" folder, replayed in order. Values that a compaction moved
// into table files are not read; a log holds every change since the engine opened the folder.
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';

const BLOCK = 32768;
const HEADER = 7;
const FULL = 1;
const LAST = 4;

// The records of a log file, their fragments joined; a record still being written is left out.
function logRecords(bytes) {
  const records = [];
  let parts = [];
  for (let at = 0; at + HEADER <= bytes.length;) {
    const left = BLOCK - (at % BLOCK);
    if (left < HEADER) {
      at += left;
      continue;
    }
    const length = bytes.readUInt16LE(at + 4);
    const type = bytes[at + 6];
    if (type === 0 && length === 0) break;
    if (at + HEADER + length > bytes.length) break;
    parts.push(bytes.subarray(at + HEADER, at + HEADER + length));
    if (type === FULL || type === LAST) {
      records.push(Buffer.concat(parts));
      parts = [];
    }
    at += HEADER + length;
  }
  return records;
}

function varint(bytes, at) {
  let value = 0;
  for (let shift = 0; ; shift += 7) {
    const byte = bytes[at++];
    value |= (byte & 0x7f) << shift;
    if (byte < 0x80) return [value, at];
  }
}

// Chromium stores a text with a first byte saying how: 1 Latin-1, 0 UTF-16.
const text = (bytes) => (bytes[0] === 1 ? bytes.subarray(1).toString('latin1') : bytes.subarray(1).toString('utf16le'));

// The texts stored under each key, as the logs of `profile` (the web profile's storage folder)
// leave them. A data key is "_", the origin, a zero byte and the key: a profile here holds the
// program's one origin.
export function storedOnDisk(profile) {
  const folder = join(profile, 'Local Storage', 'leveldb');
  const stored = new Map();
  if (!existsSync(folder)) return stored;
  const logs = readdirSync(folder).filter((name) => name.endsWith('.log')).sort();
  for (const log of logs) {
    for (const batch of logRecords(readFileSync(join(folder, log)))) {
      let at = 12;
      for (let count = batch.readUInt32LE(8); count > 0; count -= 1) {
        const put = batch[at++] === 1;
        let length;
        [length, at] = varint(batch, at);
        const key = batch.subarray(at, (at += length));
        let value = null;
        if (put) {
          [length, at] = varint(batch, at);
          value = batch.subarray(at, (at += length));
        }
        const end = key.indexOf(0);
        if (key[0] !== 0x5f || end < 0) continue;
        const name = text(key.subarray(end + 1));
        if (put) stored.set(name, text(value));
        else stored.delete(name);
      }
    }
  }
  return stored;
}
