'use strict';
// The link tests judge pages by what the player would read from their titles;
// this pins the helper to the player's reading of the tricky cases.

const test = require('node:test');
const assert = require('node:assert/strict');
const { parseTitle } = require('./titleparse.js');

const CASES = [
  ["VB:test('中国之声','http://x/a.m3u8')", { kind: 'play', name: '中国之声', url: 'http://x/a.m3u8' }],
  ["vb:test('a','mms://x')", { kind: 'caption', caption: "vb:test('a','mms://x')" }],
  ['VB', { kind: 'caption', caption: 'VB' }],
  ["VB:Test('a','mms://x')", { kind: 'ignore' }],
  ["VB: test('a','mms://x')", { kind: 'ignore' }],
  ['VB:test', { kind: 'ignore' }],
  ["VB:test ('a','mms://x')", { kind: 'play', name: 'a', url: 'mms://x' }],
  ["VB:test('Radio (FM)','mms://x')", { kind: 'play', name: 'Radio  FM ', url: 'mms://x' }],
  ["VB:test('A,B','mms://x')", { kind: 'play', name: 'A', url: 'B' }],
  ["VB:test('Rock'n'Roll','mms://x')", { kind: 'play', name: 'RocknRoll', url: 'mms://x' }],
  ["VB:test(' a ',' mms://x ')", { kind: 'play', name: ' a ', url: ' mms://x ' }],
  ['VB:test(a,mms://x)', { kind: 'play', name: 'a', url: 'mms://x' }],
  ["VB:test('a b\tc','http://x/?q=1&r=2')", { kind: 'play', name: 'a b\tc', url: 'http://x/?q=1&r=2' }],
  ["VB:test('中央')", { kind: 'stop' }],
  ['VB:test(中央)', { kind: 'stop' }],
  ["VB:test('删除','n','mms://x')", { kind: 'delete', name: 'n', url: 'mms://x' }],
  ["VB:test('删除','n')", { kind: 'ignore' }],
  ["VB:test('a')", { kind: 'ignore' }],
];

test('titles are read the way the player reads them', async (t) => {
  for (const [title, expected] of CASES) {
    await t.test(JSON.stringify(title), () => {
      const got = parseTitle(title);
      const picked = Object.fromEntries(Object.keys(expected).map((k) => [k, got[k]]));
      assert.deepEqual(picked, expected);
    });
  }
});
