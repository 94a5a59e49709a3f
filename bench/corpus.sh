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

# The same corpus for installing on Windows, under WORK/wincorpus: the folders there do not
# tell "a" from "A", so of names that differ only in case the first one found is kept (the
# others would ask to replace it). Usage (sourced): make_win_corpus WORK QUICK; sets $corpus.
make_win_corpus() {
  local work=$1 quick=$2
  make_corpus "$work" "$quick"
  if [ ! -d "$work/wincorpus" ] || [ "$(cat "$work/wincorpus.kind" 2>/dev/null)" != "$quick" ]; then
    rm -rf "$work/wincorpus"
    mkdir -p "$work/wincorpus"
    cp -a "$corpus" "$work/wincorpus/corpus"
    (cd "$work/wincorpus" && find corpus -depth | awk '{ l = tolower($0); if (seen[l]++) print }' |
      while IFS= read -r name; do rm -rf "$name"; done)
    echo "$quick" > "$work/wincorpus.kind"
  fi
  corpus=$work/wincorpus/corpus
}
