#!/bin/sh
# What the plugin brings into a host's process, and what it shows there:
#   plugin-linkage.sh LV2-LIBRARY VST3-LIBRARY PROGRAM
# - each bundle's library depends only on the libraries the plugin uses (the standard C
#   and C++ runtimes, and the framework's image, font and zlib libraries): no libcurl, nor
#   the codecs or the ALSA library, and ldd finds every library it names;
# - each exports its format's entry points and no other symbol;
# - the program still links libcurl (its update check calls it), and ldd finds it.
set -u

lv2="$1"
vst3="$2"
program="$3"
failures=0

fail()
{
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What a bundle may depend on directly.
allowed='^(libc\.so\.[0-9]+|libm\.so\.[0-9]+|libstdc\+\+\.so\.[0-9]+|libgcc_s\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+|libpng16\.so\.[0-9]+|libjpeg\.so\.[0-9]+|libfreetype\.so\.[0-9]+|libz\.so\.[0-9]+)$'

needed()
{
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p'
}

check_bundle()
{
    library="$1"
    expected="$2"
    name=$(basename "$library")

    if [ ! -f "$library" ]; then
        fail "$library does not exist"
        return
    fi

    for lib in $(needed "$library"); do
        echo "$lib" | grep -Eq "$allowed" || fail "$name depends on $lib, which the plugin does not use"
    done

    resolved=$(ldd "$library")
    if echo "$resolved" | grep -q "not found"; then
        fail "$name: ldd cannot find $(echo "$resolved" | grep 'not found' | tr -s ' \t' ' ')"
    fi
    if echo "$resolved" | grep -q "libcurl"; then
        fail "$name brings libcurl into the host: $(echo "$resolved" | grep libcurl | tr -s ' \t' ' ')"
    fi

    exported=$(nm -D --defined-only "$library" | awk '{ print $NF }' | sort | tr '\n' ' ')
    if [ "$exported" != "$expected" ]; then
        fail "$name exports [$exported], not only its entry points [$expected]"
    fi

    echo "$name: depends on $(needed "$library" | tr '\n' ' ')($(echo "$resolved" | wc -l) with theirs); exports $exported"
}

check_bundle "$lv2" "lv2_descriptor lv2ui_descriptor "
check_bundle "$vst3" "GetPluginFactory ModuleEntry ModuleExit "

# The update check stays in the program, and the program finds curl.
if ! needed "$program" | grep -q '^libcurl'; then
    fail "$(basename "$program") does not link libcurl: its update check needs it"
elif ! ldd "$program" | grep 'libcurl' | grep -q '=> /'; then
    fail "$(basename "$program"): ldd does not find libcurl"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "ok"
