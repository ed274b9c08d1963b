'use strict';
// Reads document titles with the player's own parser: the title_probe program
// (tests/support/title_probe.cpp), started once per test file and asked one
// line at a time. Its path comes from TONEBIRD_TITLE_PROBE (CTest sets it).
//
//   const { readTitle } = require('./titleprobe.js');
//   const cmd = await readTitle("VB:test('a','http://x/')");
//   // { kind: 'Play', name: 'a', url: 'http://x/', caption: '', args: ["'a'", "'http://x/'"] }

const { spawn } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const readline = require('node:readline');

/** The protocol table the probe is checked against. */
const PROTOCOL_FILE = path.resolve(__dirname, '../../core/bridge/title_protocol.json');

function probePath() {
  const exe = process.env.TONEBIRD_TITLE_PROBE;
  if (!exe) {
    throw new Error('TONEBIRD_TITLE_PROBE is not set: build the title_probe target and name it there ' +
      '(ctest sets it for site_tests)');
  }
  fs.accessSync(exe, fs.constants.X_OK);
  return exe;
}

let probe = null;

function start() {
  const child = spawn(probePath(), [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const waiting = [];
  let failure = null;
  const failAll = (err) => {
    failure = failure || err;
    while (waiting.length) waiting.shift().reject(failure);
  };
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const next = waiting.shift();
    if (!next) return failAll(new Error(`title probe said more than it was asked: ${line}`));
    let answer;
    try {
      answer = JSON.parse(line);
    } catch (e) {
      return next.reject(new Error(`title probe answered ${line}`));
    }
    if (answer.error) next.reject(new Error(`title probe: ${answer.error} (${next.title})`));
    else next.resolve(answer);
    if (!waiting.length) idle(true);
  });
  child.on('error', (e) => failAll(e));
  child.on('exit', (code, signal) => failAll(new Error(`title probe ended (${signal || code})`)));
  child.stdin.on('error', (e) => failAll(e));

  // The probe holds the test process open only while it owes an answer.
  function idle(yes) {
    for (const h of [child, child.stdin, child.stdout]) (yes ? h.unref : h.ref).call(h);
  }
  idle(true);

  return {
    ask(title) {
      if (failure) return Promise.reject(failure);
      return new Promise((resolve, reject) => {
        if (!waiting.length) idle(false);
        waiting.push({ title, resolve, reject });
        child.stdin.write(JSON.stringify(String(title)) + '\n');
      });
    },
    stop() {
      child.stdin.end();
      child.kill();
    },
  };
}

/** What the player does with `title`: { kind, name, url, caption, args }. */
function readTitle(title) {
  if (!probe) probe = start();
  return probe.ask(title);
}

/** Reads many titles; the answers come in the same order. */
function readTitles(titles) {
  return Promise.all(titles.map(readTitle));
}

/** Ends the probe (it also ends with the test process). */
function stopProbe() {
  if (probe) probe.stop();
  probe = null;
}

/** The protocol table: argument rules, reserved names, cases. */
function protocolTable() {
  return JSON.parse(fs.readFileSync(PROTOCOL_FILE, 'utf8'));
}

module.exports = { readTitle, readTitles, stopProbe, protocolTable, PROTOCOL_FILE };
