#!/bin/sh
# scripts/deb-src-entries.sh on apt source files of both formats: each deb entry of the
# release becomes a deb-src entry with its URIs, suites, components and key; other
# releases, disabled stanzas, comments and stanzas with deb-src already are left out.
# Usage: DebSrcEntriesTest.sh SCRIPT
set -eu
script=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

cat >"$dir/one-line.list" <<'EOF'
# deb http://commented.example/debian bookworm main
deb http://archive.example/debian bookworm main contrib
deb [arch=amd64 signed-by=/usr/share/keyrings/example.gpg] https://archive.example/debian-security bookworm-security main # a remark
deb-src http://archive.example/debian bookworm main
  deb http://other-release.example/debian trixie main
deb https://vendor.example/apt cloud-sdk main
EOF
cat >"$dir/stanzas.sources" <<'EOF'
Types: deb
# http://snapshot.example/archive/debian/20250520T000000Z
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb deb-src
URIs: http://both.example/debian
Suites: bookworm-backports
Components: main

Types: deb
URIs: http://disabled.example/debian
Suites: bookworm
Components: main
Enabled: no

types: deb
uris: http://inline-key.example/debian
suites: trixie bookworm
components: main non-free
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NwQlhaQfW2ZODcLnyEGnbsPGI8
 -----END PGP PUBLIC KEY BLOCK-----
EOF
cat >"$dir/expected" <<EOF

# From the deb entry of $dir/one-line.list
Types: deb-src
URIs: http://archive.example/debian
Suites: bookworm
Components: main contrib

# From the deb entry of $dir/one-line.list
Types: deb-src
URIs: https://archive.example/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/example.gpg

# From the deb entry of $dir/stanzas.sources
Types: deb-src
URIs: http://archive.example/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

# From the deb entry of $dir/stanzas.sources
Types: deb-src
URIs: http://inline-key.example/debian
Suites: bookworm
Components: main non-free
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NwQlhaQfW2ZODcLnyEGnbsPGI8
 -----END PGP PUBLIC KEY BLOCK-----
EOF
sh "$script" bookworm "$dir/one-line.list" "$dir/stanzas.sources" "$dir/missing.list" >"$dir/got"
diff -u "$dir/expected" "$dir/got"
# A release of which the sources hold nothing gives nothing.
[ -z "$(sh "$script" buster "$dir/one-line.list" "$dir/stanzas.sources")" ]
echo "deb-src entries as expected"
