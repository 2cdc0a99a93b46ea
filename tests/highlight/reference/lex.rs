//! lex.rs: raw strings, lifetimes, nested comments
use std::collections::HashMap;

#[derive(Debug, Clone)]
pub struct Token<'a> {
    text: &'a str,
    line: u32,
}

/* outer /* nested */ still a comment */
pub fn words<'a>(src: &'a str) -> Vec<Token<'a>> {
    let raw = r#"a "raw" string // with no comment"#;
    let bytes = b"bytes";
    let c = '\'';
    let mut seen: HashMap<&str, usize> = HashMap::new();
    for (i, w) in src.split_whitespace().enumerate() {
        *seen.entry(w).or_insert(0) += 1;
        let _ = (raw, bytes, c, i as u32 + 1_000);
    }
    Vec::new()
}
