'use strict';
// How the player reads a document title, step by step, so that tests can check
// what a page's link really asks for. Mirrors the player's own parser.

const BLANK = ' ';

function trimBlanks(s) {
  let begin = 0;
  let end = s.length;
  while (begin < end && s[begin] === BLANK) begin++;
  while (end > begin && s[end - 1] === BLANK) end--;
  return s.slice(begin, end);
}

const noApostrophes = (s) => s.replace(/'/g, '');

/**
 * Returns one of
 *   { kind: 'caption', caption }          title is not a command
 *   { kind: 'ignore', args? }             a "VB:" title that asks for nothing
 *   { kind: 'play', name, url, args }
 *   { kind: 'delete', name, url, args }
 *   { kind: 'stop', args }
 * `args` is the trimmed argument list with its apostrophes still in place.
 */
function parseTitle(title) {
  if (!title.startsWith('VB:')) return { kind: 'caption', caption: title };
  const rest = title.slice(3).replace(/\(/g, ' ').replace(/\)/g, ' ');
  const space = rest.indexOf(' ');
  if (space < 0) return { kind: 'ignore' };
  const word = rest.slice(0, space);
  const args = rest.slice(space).split(',').map(trimBlanks);
  if (word !== 'test') return { kind: 'ignore', args };
  const selector = noApostrophes(args[0]);
  if (selector === '删除') {
    if (args.length < 3) return { kind: 'ignore', args };
    return { kind: 'delete', name: noApostrophes(args[1]), url: noApostrophes(args[2]), args };
  }
  if (selector === '中央') return { kind: 'stop', args };
  if (args.length < 2) return { kind: 'ignore', args };
  return { kind: 'play', name: selector, url: noApostrophes(args[1]), args };
}

module.exports = { parseTitle };
