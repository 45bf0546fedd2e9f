# Pieces of the print methods shared by the fits and the statistics.

describe_conv <- function(conv) {
  out <- paste("in", conv$units)
  if (isTRUE(conv$axial)) out <- paste(out, "(axes: angles doubled for the fit)")
  if (identical(conv$template, "geographics")) {
    out <- paste(out, "(compass: zero at north, clockwise)")
  } else if (conv$zero != 0 || conv$rotation != "counter") {
    out <- sprintf("%s (zero at %s radians, %s)", out,
                   format(conv$zero, digits = 4L),
                   if (conv$rotation == "clock") "clockwise"
                   else "counter-clockwise")
  }
  out
}

format_percent <- function(probs) {
  paste(format(100 * probs, trim = TRUE, scientific = FALSE, digits = 3), "%")
}

# The "Call:" block that opens the print methods of fits.
print_call <- function(call) {
  cat("\nCall:\n", paste(deparse(call), sep = "\n", collapse = "\n"),
      "\n\n", sep = "")
}
