# The benchmarks' corpus, made from this machine's own files the same way each time, under
# WORK/corpus (kept between runs, remade when --quick changes):
#   include/  a copy of /usr/include
#   doc/      a copy of /usr/share/doc (not with --quick)
#   progs/    python3, perl, git and vim (the files the commands name; not with --quick)
# Symbolic links are left out, so that zubmake and tar see the same files.
# Usage (sourced): make_corpus WORK QUICK   (QUICK 0 or 1); sets $corpus.
make_corpus() {
  local work=$1 quick=$2
  mkdir -p "$work"
  corpus=$work/corpus
  if [ ! -d "$corpus" ] || [ "$(cat "$work/corpus.kind" 2>/dev/null)" != "$quick" ]; then
    rm -rf "$corpus"
    mkdir -p "$corpus/progs"
    cp -a /usr/include "$corpus/include"
    if [ "$quick" = 0 ]; then
      cp -a /usr/share/doc "$corpus/doc"
      local program path
      for program in python3 perl git vim; do
        path=$(command -v "$program") && cp -L "$path" "$corpus/progs/"
      done
    fi
    find "$corpus" -type l -delete
    echo "$quick" > "$work/corpus.kind"
  fi
}
