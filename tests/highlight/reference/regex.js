// regex.js: regular expressions against division
const rate = total / count / 2;
const re = /\/\*[^*]*\*\//g;
const quoted = /"[^"]*"/;
function strip(src) {
  return src.replace(re, '').replace(/'/g, "\u2019");
}
const tpl = `line ${rate} /* not a comment */
second line ${strip('x')}`;
if (a < b && /x/.test(tpl)) console.log("it's /fine/");
export default { rate, re };
