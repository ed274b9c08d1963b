'use strict';
// The site tests judge page titles with the player's own parser, through
// title_probe. This checks that judge against the protocol table, so that a
// title reaches it, and its reading comes back, unchanged: blanks, tabs, line
// breaks, CJK and characters outside the basic plane included.

const test = require('node:test');
const assert = require('node:assert/strict');

const { readTitles, stopProbe, protocolTable } = require('./titleprobe.js');

test.after(stopProbe);

test('the probe reads every title of the protocol table as the table says', async (t) => {
  const { cases } = protocolTable();
  const answers = await readTitles(cases.map((c) => c.title));
  for (const [i, c] of cases.entries()) {
    await t.test(c.label, () => {
      const expected = Object.fromEntries(
        ['kind', 'name', 'url', 'caption', 'args'].filter((k) => k in c).map((k) => [k, c[k]]));
      const got = Object.fromEntries(Object.keys(expected).map((k) => [k, answers[i][k]]));
      assert.deepEqual(got, expected, JSON.stringify(c.title));
    });
  }
});
