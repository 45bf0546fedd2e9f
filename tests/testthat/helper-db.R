# Connections to the real engines of the database tests. SQLite is embedded;
# PostgreSQL is the throwaway server of tools/pg-test-server.sh, found through
# the VANOMIR_PG_* variables it exports.

sqlite_connect <- function(path = ":memory:") {
  skip_if_not_installed("RSQLite")
  skip_if_not_installed("dbplyr")
  con <- DBI::dbConnect(RSQLite::SQLite(), path)
  # Built into the SQLite of recent RSQLite; loaded explicitly for older ones.
  RSQLite::initExtension(con, "math")
  con
}

pg_connect <- function() {
  skip_if_not_installed("dbplyr")
  host <- Sys.getenv("VANOMIR_PG_HOST")
  if (!nzchar(host)) {
    why <- Sys.getenv("VANOMIR_PG_UNAVAILABLE")
    skip(if (nzchar(why)) {
      paste("no PostgreSQL server could be started:", why)
    } else {
      paste("no PostgreSQL test server (VANOMIR_PG_HOST is unset; run the",
            "tests under tools/pg-test-server.sh run ...)")
    })
  }
  # A server was started for the tests: from here on, failing to reach it
  # is a failure, not a skip.
  if (!requireNamespace("RPostgres", quietly = TRUE)) {
    stop("a PostgreSQL test server is running but RPostgres is not installed")
  }
  # RPostgres asks for the local time zone, which without TZ set means a
  # system call that warns on machines without systemd.
  if (!nzchar(Sys.getenv("TZ"))) Sys.setenv(TZ = "UTC")
  DBI::dbConnect(RPostgres::Postgres(), host = host,
                 port = Sys.getenv("VANOMIR_PG_PORT", "5432"),
                 user = Sys.getenv("VANOMIR_PG_USER", "postgres"),
                 dbname = Sys.getenv("VANOMIR_PG_DBNAME", "postgres"),
                 timezone = "UTC", timezone_out = "UTC")
}

# A few hundred thousand angles in 60 groups over two grouping columns,
# with NULLs, one very concentrated group and one group of a single angle.
db_fixture <- function() {
  set.seed(42)
  n <- 300000
  station <- sprintf("st%02d", sample(30, n, replace = TRUE))
  year <- sample(c(2021L, 2022L), n, replace = TRUE)
  mu <- (match(station, sort(unique(station))) - 15) / 5
  dir <- mu + rvm(n, 0, 2) / (year - 2020)
  dir <- atan2(sin(dir), cos(dir))
  dir[sample(n, 500)] <- NA
  tight <- data.frame(station = "x' OR 1=1 --", year = 2021L,
                      dir = 2 + rnorm(1000, sd = 1e-9))
  single <- data.frame(station = "lone", year = 2022L, dir = 1)
  out <- rbind(data.frame(station = station, year = year, dir = dir), tight,
               single)
  out$deg <- out$dir * 180 / pi
  out$hrs <- out$dir * 12 / pi
  # Frequency weights, zeros among them.
  out$w <- sample(0:3, nrow(out), replace = TRUE)
  out
}

# DuckDB is suggested but large to build from source, so the set-up installs
# it only when asked: its tests skip and say how to run them.
skip_without_duckdb <- function() {
  skip_if_not_installed("dbplyr")
  if (!requireNamespace("duckdb", quietly = TRUE)) {
    skip(paste("duckdb is not installed: run VANOMIR_ENGINES=duckdb make check",
               "(or install.packages(\"duckdb\")) to run the DuckDB tests"))
  }
}

duckdb_connect <- function() {
  skip_without_duckdb()
  DBI::dbConnect(vanomir:::duckdb_driver())
}
