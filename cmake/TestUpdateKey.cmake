# test_update_key(<dir> <name> <pubkey-var>): a minisign key pair <dir>/<name>.pub and
# <dir>/<name>.key made once, when the build is first configured (the secret key stays in
# the build folder, never in the sources), and the Base64 of its public-key file in
# <pubkey-var>: the form a build takes as its update key.
function(test_update_key dir name pubkey_var)
  find_program(MINISIGN minisign REQUIRED)
  if(NOT EXISTS "${dir}/${name}.pub")
    file(MAKE_DIRECTORY "${dir}")
    execute_process(COMMAND "${MINISIGN}" -G -W -f -p "${dir}/${name}.pub" -s "${dir}/${name}.key"
      INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE made)
    if(NOT made EQUAL 0)
      message(FATAL_ERROR "minisign could not make the test key ${dir}/${name}")
    endif()
  endif()
  execute_process(COMMAND base64 -w0 "${dir}/${name}.pub" OUTPUT_VARIABLE pubkey OUTPUT_STRIP_TRAILING_WHITESPACE)
  set(${pubkey_var} "${pubkey}" PARENT_SCOPE)
endfunction()
