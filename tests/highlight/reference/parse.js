// parse.js: regular expressions, division and templates
export function parse(src, n = 2) {
  const avg = src.length / n / 2;
  const words = src.split(/\s+/).filter((w) => /^[a-z']+$/i.test(w));
  const quoted = src.match(/"([^"\\]|\\.)*"/g) ?? [];
  const html = `<p class="${n > 1 ? 'many' : 'one'}">${words.join(", ")}</p>`;
  return { avg, words, quoted, html }; // it's an object
}
/* a /regex/ in a comment */
