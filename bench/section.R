# Writes one section of bench/RESULTS.md in place: the lines between
# "<!-- begin NAME -->" and "<!-- end NAME -->" are replaced, or the section
# is appended when the file has none yet. For the scripts that are run on
# their own rather than by bench/run.R.
write_section <- function(path, name, lines) {
  begin <- sprintf("<!-- begin %s -->", name)
  end <- sprintf("<!-- end %s -->", name)
  old <- if (file.exists(path)) readLines(path) else character()
  block <- c(begin, lines, end)
  b <- match(begin, old)
  e <- match(end, old)
  new <- if (!is.na(b) && !is.na(e) && e > b) {
    c(old[seq_len(b - 1L)], block, old[-seq_len(e)])
  } else {
    c(old, "", block)
  }
  writeLines(new, path)
}
