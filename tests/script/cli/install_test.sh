#!/usr/bin/env bash
# cmake --install into a temporary prefix: the programs, the script library,
# the examples and the manual pages land where they belong; the installed
# kavlo, run from another folder with no KAVLO_LUA_PATH, finds its library
# after every directory the user names; each manual page formats without a
# warning.
#   install_test.sh CMAKE BUILD-DIR
set -u
cmake=$1 build=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail=0 pass=0
check() {   # check DESCRIPTION COMMAND...
    local what=$1; shift
    if "$@"; then pass=$((pass + 1)); else fail=$((fail + 1)); echo "FAIL $what"; fi
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL cmake --install"; exit 1; }
for f in bin/kavlo bin/lua4 bin/trevik share/kavlo/lib/subnet.lua share/kavlo/examples/cantilever.net \
         share/man/man1/kavlo.1 share/man/man1/lua4.1 share/man/man1/trevik.1; do
    check "installed $f" test -e "$prefix/$f"
done

# A marker only the installed library holds shows which library is found.
echo 'print("installed library")' > "$prefix/share/kavlo/lib/marker.lua"
mkdir "$prefix/elsewhere" "$prefix/user"
echo 'print("user library")' > "$prefix/user/marker.lua"
cd "$prefix/elsewhere"
out=$(env -u KAVLO_LUA_PATH "$prefix/bin/kavlo" -b -e 'use("subnet.lua") print(type(subnetize))' -e 'use("marker.lua")')
check "installed kavlo finds its library: $out" test "$out" = "function
installed library"
out=$(KAVLO_LUA_PATH="$prefix/user" "$prefix/bin/kavlo" -b -e 'use("marker.lua")')
check "KAVLO_LUA_PATH comes first: $out" test "$out" = "user library"
out=$(env -u KAVLO_LUA_PATH "$prefix/bin/kavlo" -b -e "addpath(\"$prefix/user\") use(\"marker.lua\")")
check "addpath comes first: $out" test "$out" = "user library"

for page in kavlo lua4 trevik; do
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>&1 >/dev/null)
    check "man -l $page.1 without warnings: $warnings" test -z "$warnings"
    warnings=$(groff -ww -man -Tutf8 -z "$prefix/share/man/man1/$page.1" 2>&1)
    check "groff -ww $page.1 without warnings: $warnings" test -z "$warnings"
done
echo "$pass passed, $fail failed"
[ "$fail" -eq 0 ]
