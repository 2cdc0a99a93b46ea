// parse.rs: splits a line into words
#[derive(Debug, Clone)]
pub struct Words<'a> {
    rest: &'a str,
}

/* outer /* nested */ still a comment */
impl<'a> Iterator for Words<'a> {
    type Item = &'a str;
    fn next(&mut self) -> Option<Self::Item> {
        let quote = r#"a "raw" string // with no comment"#;
        let _ = (quote, '"');
        None
    }
}
