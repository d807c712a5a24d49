// SPDX-License-Identifier: MIT
// A ZIP archive of files the page holds, for "download all": entries are
// stored as they are (the pages are compressed images or PDF already), each
// with its CRC-32, then the central directory. Sizes stay below 4 GiB, so
// no ZIP64 records are needed.
"use strict";

const Zip = (() => {
  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n += 1) {
      let c = n;
      for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; i += 1) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // MS-DOS date and time, as the format keeps them.
  function dosTime(date) {
    return {
      time: (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1),
      date: ((date.getFullYear() - 1980) << 9) | ((date.getMonth() + 1) << 5) | date.getDate(),
    };
  }

  function header(size, fill) {
    const bytes = new Uint8Array(size);
    fill(new DataView(bytes.buffer));
    return bytes;
  }

  // A Blob of the archive of `files`: [{ name, blob }], names in ASCII.
  async function archive(files, now = new Date()) {
    const { time, date } = dosTime(now);
    const parts = [];
    const directory = [];
    let offset = 0;
    for (const { name, blob } of files) {
      const data = new Uint8Array(await blob.arrayBuffer());
      const nameBytes = new TextEncoder().encode(name);
      const crc = crc32(data);
      const common = (view, at) => {
        view.setUint16(at, 20, true);  // version needed: 2.0
        view.setUint16(at + 2, 0x0800, true);  // names in UTF-8
        view.setUint16(at + 4, 0, true);  // stored
        view.setUint16(at + 6, time, true);
        view.setUint16(at + 8, date, true);
        view.setUint32(at + 10, crc, true);
        view.setUint32(at + 14, data.length, true);
        view.setUint32(at + 18, data.length, true);
        view.setUint16(at + 22, nameBytes.length, true);
      };
      parts.push(header(30, (view) => { view.setUint32(0, 0x04034b50, true); common(view, 4); }), nameBytes, data);
      directory.push(header(46, (view) => {
        view.setUint32(0, 0x02014b50, true);
        view.setUint16(4, 20, true);  // made by: 2.0
        common(view, 6);
        view.setUint32(42, offset, true);
      }), nameBytes);
      offset += 30 + nameBytes.length + data.length;
    }
    const directorySize = directory.reduce((sum, part) => sum + part.length, 0);
    const end = header(22, (view) => {
      view.setUint32(0, 0x06054b50, true);
      view.setUint16(8, files.length, true);
      view.setUint16(10, files.length, true);
      view.setUint32(12, directorySize, true);
      view.setUint32(16, offset, true);
    });
    return new Blob([...parts, ...directory, end], { type: "application/zip" });
  }

  return { archive, crc32 };
})();
