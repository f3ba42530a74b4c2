# cmake -DSOURCE=<fixture dir> -DOUT=<export dir> -P make_http_export.cmake
# Copies the fixture export and adds the files that are not kept in git:
# bodies just below and at the chunking threshold, and an upper-case
# "_NEXT" folder (it would clash with "_next" on case-insensitive file systems).
file(REMOVE_RECURSE "${OUT}")
file(COPY "${SOURCE}/" DESTINATION "${OUT}")
string(REPEAT "0123456789abcdef" 2048 bytes_32768)
string(SUBSTRING "${bytes_32768}" 0 32767 bytes_32767)
file(WRITE "${OUT}/big/32767.bin" "${bytes_32767}")
file(WRITE "${OUT}/big/32768.bin" "${bytes_32768}")
file(WRITE "${OUT}/_NEXT/static/chunks/app.js" "self.upper = true;\n")
