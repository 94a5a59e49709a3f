# The benchmarks' corpus, made from this machine's own files the same way each time, under
# WORK/corpus (kept between runs, remade when its kind changes):
#   include/  a copy of /usr/include
#   doc/      a copy of /usr/share/doc (not with --quick)
#   progs/    python3, perl, git and vim (the files the commands name; not with --quick)
# The "packages" kind adds what those four programs install besides, as an application
# that brings its own runtimes would carry them, one of them twice:
#   lib/      python3's library, perl's modules (both its folders), git's commands and
#             vim's runtime files
#   venv/     python3's library once more, as a second environment would hold it
# Licence texts, headers and documentation repeat across the packages of /usr/share/doc
# already (about 2,900 files of 13,000); the packages kind adds copies far apart in the
# order of names, and larger ones.
# Symbolic links are left out, so that zubmake and tar see the same files.
# Usage (sourced): make_corpus WORK QUICK [KIND]   (QUICK 0 or 1; KIND "packages" or
# nothing); sets $corpus.
make_corpus() {
  local work=$1 quick=$2 kind=${3:-}
  mkdir -p "$work"
  corpus=$work/corpus
  if [ ! -d "$corpus" ] || [ "$(cat "$work/corpus.kind" 2>/dev/null)" != "$quick$kind" ]; then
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
    if [ "$kind" = packages ]; then
      # The system's python3 (the Debian package's), whatever python3 the PATH finds.
      local python
      python=$(ls -d /usr/lib/python3.[0-9]* | sort -V | tail -1)
      mkdir -p "$corpus/lib/perl" "$corpus/venv"
      cp -a "$python" "$corpus/lib/"
      cp -a "$python" "$corpus/venv/"
      cp -a /usr/share/perl "$corpus/lib/perl/share"
      cp -a /usr/lib/x86_64-linux-gnu/perl "$corpus/lib/perl/arch"
      cp -a /usr/lib/git-core "$corpus/lib/git-core"
      cp -a /usr/share/vim "$corpus/lib/vim"
    fi
    find "$corpus" -type l -delete
    echo "$quick$kind" > "$work/corpus.kind"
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
