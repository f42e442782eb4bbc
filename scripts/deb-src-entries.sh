#!/bin/sh
# Prints, as one deb822 sources file, a deb-src entry for each deb entry of the given apt
# source files whose suite is of the release CODENAME ("bookworm", "bookworm-updates",
# "bookworm-security", ...): the same URIs, suites, components and key as the host's own
# entries, so that source packages come from where its binary packages come from. Reads
# both of apt's formats: one-line (".list": "deb [signed-by=...] URI SUITE COMPONENT...")
# and deb822 (".sources" stanzas), and skips what apt skips (comments, "Enabled: no").
# A deb822 stanza that lists deb-src already is left out.
# Usage: deb-src-entries.sh CODENAME FILE...
set -eu
codename=$1
shift
for file in "$@"; do
  [ -r "$file" ] || continue
  case $file in
    *.sources) format=deb822 ;;
    *) format=line ;;
  esac
  awk -v codename="$codename" -v format="$format" -v origin="$file" '
    function of_release(suite) {
      return suite == codename || index(suite, codename "-") == 1
    }
    function has_word(list, word,    n, words, i) {
      n = split(list, words, /[ \t]+/)
      for (i = 1; i <= n; i++) if (words[i] == word) return 1
      return 0
    }
    function print_entry(uris, suites, components, key,    n, all, i, kept) {
      n = split(suites, all, /[ \t]+/)
      kept = ""
      for (i = 1; i <= n; i++) if (all[i] != "" && of_release(all[i])) kept = kept (kept == "" ? "" : " ") all[i]
      if (kept == "" || uris == "") return
      print ""
      print "# From the deb entry of " origin
      print "Types: deb-src"
      print "URIs: " uris
      print "Suites: " kept
      if (components != "") print "Components: " components
      if (key != "") print "Signed-By:" (substr(key, 1, 1) == "\n" ? "" : " ") key
    }
    # One-line format.
    format == "line" {
      line = $0
      sub(/#.*/, "", line)
      n = split(line, word, /[ \t]+/)
      i = 1
      while (i <= n && word[i] == "") i++
      if (i > n || word[i] != "deb") next
      i++
      key = ""
      if (substr(word[i], 1, 1) == "[") {
        options = ""
        while (i <= n) {
          options = options " " word[i]
          if (word[i] ~ /\]$/) { i++; break }
          i++
        }
        gsub(/[\[\]]/, "", options)
        m = split(options, option, /[ \t]+/)
        for (j = 1; j <= m; j++) if (option[j] ~ /^signed-by=/) key = substr(option[j], 11)
      }
      uri = word[i++]
      suite = word[i++]
      components = ""
      for (; i <= n; i++) if (word[i] != "") components = components (components == "" ? "" : " ") word[i]
      print_entry(uri, suite, components, key)
      next
    }
    # deb822 format: stanzas between empty lines; a line that starts with a space or a tab
    # goes on the field before it (a key given in place, over many lines).
    function end_stanza() {
      if (has_word(field["types"], "deb") && !has_word(field["types"], "deb-src") && tolower(field["enabled"]) != "no")
        print_entry(field["uris"], field["suites"], field["components"], field["signed-by"])
      split("", field)
      last = ""
    }
    /^[ \t]*#/ { next }
    /^[ \t]*$/ { end_stanza(); next }
    /^[ \t]/ { if (last != "") field[last] = field[last] "\n" $0; next }
    {
      name = tolower(substr($0, 1, index($0, ":") - 1))
      value = substr($0, index($0, ":") + 1)
      sub(/^[ \t]+/, "", value)
      sub(/[ \t]+$/, "", value)
      field[name] = value
      last = name
    }
    END { if (format == "deb822") end_stanza() }
  ' "$file"
done
