# The circular view shared by the plots of fits and mixtures.

# Where and which way the data's angles are drawn.
plot_frame <- function(template, zero, rotation, conv, call = sys.call(-1L)) {
  if (is.null(template)) {
    template <- if (identical(conv$template, "geographics")) "geographics"
                else "none"
  }
  if (!is.character(template) || length(template) != 1L ||
      !template %in% c("none", "geographics")) {
    arg_error("'template' must be \"none\" or \"geographics\"", call)
  }
  if (template == "geographics") {
    z <- pi / 2
    r <- "clock"
  } else {
    # A circular object's angles are drawn where they point.
    z <- conv$zero
    r <- conv$rotation
  }
  if (!is.null(zero)) {
    check_number(zero, "zero", call = call)
    z <- as.double(zero)
  }
  if (!is.null(rotation)) {
    if (!is.character(rotation) || length(rotation) != 1L ||
        !rotation %in% c("counter", "clock")) {
      arg_error("'rotation' must be \"counter\" or \"clock\"", call)
    }
    r <- rotation
  }
  list(template = template, zero = z, sign = if (r == "clock") -1 else 1)
}

quarter_labels <- function(template, units) {
  if (template == "geographics") return(c("N", "E", "S", "W"))
  switch(units,
         radians = c("0", expression(pi / 2), expression(pi),
                     expression(3 * pi / 2)),
         degrees = c("0\u00b0", "90\u00b0", "180\u00b0", "270\u00b0"),
         hours = c("0h", "6h", "12h", "18h"))
}
