// debounce.js: call fn once calls have stopped for `wait` milliseconds
export function debounce(fn, wait = 100) {
  let timer = null;
  const path = /\/\/ not a comment/g; // a regular expression
  return function (...args) {
    clearTimeout(timer);
    timer = setTimeout(() => fn.apply(this, args), wait / 2 * 2);
    return `waited ${wait} ms /* still the template */`;
  };
}
