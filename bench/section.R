# Replace (or append) one marked section of bench/RESULTS.md, so each
# data-size benchmark can rewrite its own part of the file alone.
write_section <- function(path, name, lines) {
  begin <- sprintf("<!-- %s: begin -->", name)
  end <- sprintf("<!-- %s: end -->", name)
  old <- if (file.exists(path)) readLines(path) else character()
  b <- match(begin, old)
  e <- match(end, old)
  block <- c(begin, lines, end)
  new <- if (!is.na(b) && !is.na(e) && e > b) {
    c(old[seq_len(b - 1L)], block, old[-seq_len(e)])
  } else {
    c(old, "", block)
  }
  writeLines(new, path)
}
