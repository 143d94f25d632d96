# Authenticode signing for package-windows.cmake, with osslsigncode, SHA-256. As a script, for
# release/check-release.sh and tests/signing_test.sh:
#   cmake -DPRINT_SIGNING_VARIABLES=ON -P sign-windows.cmake   the signing variables, one a line
#   cmake -DSIGNER_OF=EXE -P sign-windows.cmake                the name of EXE's signer
#
# The key comes from the environment alone, so that a CI secret reaches the build without a
# cache file that keeps its path (the variables of pebits_signing_variables):
#   PEBITS_SIGN_PKCS12           a PKCS#12 file with the key and its certificate chain, or
#   PEBITS_SIGN_PKCS11_MODULE    a PKCS#11 module (a token's or an HSM's library),
#   PEBITS_SIGN_KEY              the key on it, a PKCS#11 URI ("pkcs11:token=...;object=..."),
#   PEBITS_SIGN_CERT             its certificate chain, PEM, the signer's certificate first;
#   PEBITS_SIGN_PASSWORD_FILE    the PKCS#12 file's password or the token's PIN, in a file
#                                (osslsigncode -readpass: never on a command line);
#   PEBITS_TIMESTAMP_URL         RFC 3161 time-stamp servers, space-separated, tried in turn;
#   PEBITS_TIMESTAMP_TSA_CERTS,
#   PEBITS_TIMESTAMP_TSA_KEY     instead, osslsigncode's built-in time-stamping authority (tests).
# Nothing set: no signature. Anything set but not usable stops the package with one line.
set(pebits_signing_variables PEBITS_SIGN_PKCS12 PEBITS_SIGN_PKCS11_MODULE PEBITS_SIGN_KEY PEBITS_SIGN_CERT
    PEBITS_SIGN_PASSWORD_FILE PEBITS_TIMESTAMP_URL PEBITS_TIMESTAMP_TSA_CERTS PEBITS_TIMESTAMP_TSA_KEY)

# Fails the package with one line, after removing what the cleanup list names (the caller's
# `package_cleanup`), so that no half-made package is left behind. (The leading space keeps
# CMake from wrapping the line.)
macro(pebits_package_fail text)
    if(package_cleanup)
        file(REMOVE_RECURSE ${package_cleanup})
    endif()
    message(FATAL_ERROR " pebits package: ${text}")
endmacro()

function(pebits_require_file variable)
    if(NOT EXISTS "$ENV{${variable}}" OR IS_DIRECTORY "$ENV{${variable}}")
        pebits_package_fail("${variable}: no such file: '$ENV{${variable}}'")
    endif()
endfunction()

# Checks the signing variables. Sets `form` to "the PKCS#12 file" or "the PKCS#11 token", or to
# nothing when none is set, and `out` to osslsigncode's time-stamp arguments. (The key's own
# settings are read where osslsigncode is called: a PKCS#11 URI holds semicolons, which a CMake
# list would split.)
function(pebits_signing_arguments out form)
    set(pkcs11_variables PEBITS_SIGN_PKCS11_MODULE PEBITS_SIGN_KEY PEBITS_SIGN_CERT)
    set(given "")
    foreach(variable ${pebits_signing_variables})
        if(NOT "$ENV{${variable}}" STREQUAL "")
            list(APPEND given ${variable})
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
    set(${form} "" PARENT_SCOPE)
    if(NOT given)
        return()
    endif()
    list(JOIN given ", " given_text)

    find_program(OSSLSIGNCODE osslsigncode)
    if(NOT OSSLSIGNCODE)
        pebits_package_fail("signing asked for (${given_text}), but osslsigncode is not installed (Debian: osslsigncode)")
    endif()
    set(pkcs11_given "")
    foreach(variable ${pkcs11_variables})
        if(variable IN_LIST given)
            list(APPEND pkcs11_given ${variable})
        endif()
    endforeach()
    list(JOIN pkcs11_given ", " pkcs11_given_text)
    if("PEBITS_SIGN_PKCS12" IN_LIST given AND pkcs11_given)
        pebits_package_fail("PEBITS_SIGN_PKCS12 and ${pkcs11_given_text} are both set: give a key file or a token, not both")
    elseif("PEBITS_SIGN_PKCS12" IN_LIST given)
        pebits_require_file(PEBITS_SIGN_PKCS12)
        set(${form} "the PKCS#12 file" PARENT_SCOPE)
    elseif(pkcs11_given)
        foreach(variable ${pkcs11_variables})
            if(NOT variable IN_LIST given)
                pebits_package_fail("${pkcs11_given_text} set, but not ${variable}: a token needs PEBITS_SIGN_PKCS11_MODULE, PEBITS_SIGN_KEY and PEBITS_SIGN_CERT")
            endif()
        endforeach()
        pebits_require_file(PEBITS_SIGN_PKCS11_MODULE)
        pebits_require_file(PEBITS_SIGN_CERT)
        if(NOT "$ENV{PEBITS_SIGN_KEY}" MATCHES "^pkcs11:")
            pebits_package_fail("PEBITS_SIGN_KEY '$ENV{PEBITS_SIGN_KEY}' is not a PKCS#11 URI (pkcs11:token=...;object=...)")
        endif()
        # The URI goes on osslsigncode's command line, where every user of the machine sees it.
        if("$ENV{PEBITS_SIGN_KEY}" MATCHES "pin-value=|pin-source=")
            pebits_package_fail("PEBITS_SIGN_KEY holds a PIN: put the PIN in the file PEBITS_SIGN_PASSWORD_FILE names instead")
        endif()
        set(${form} "the PKCS#11 token" PARENT_SCOPE)
    else()
        pebits_package_fail("${given_text} set, but no key: set PEBITS_SIGN_PKCS12, or PEBITS_SIGN_PKCS11_MODULE, PEBITS_SIGN_KEY and PEBITS_SIGN_CERT")
    endif()
    if(NOT "PEBITS_SIGN_PASSWORD_FILE" IN_LIST given)
        pebits_package_fail("PEBITS_SIGN_PASSWORD_FILE is not set: it names the file with the password or PIN")
    endif()
    pebits_require_file(PEBITS_SIGN_PASSWORD_FILE)
    set(arguments "")

    string(REGEX MATCHALL "[^ ]+" urls "$ENV{PEBITS_TIMESTAMP_URL}")
    foreach(url ${urls})
        if(NOT url MATCHES "^https?://")
            pebits_package_fail("PEBITS_TIMESTAMP_URL: '${url}' is not an http:// or https:// address")
        endif()
        list(APPEND arguments -ts ${url})
    endforeach()
    if("PEBITS_TIMESTAMP_TSA_CERTS" IN_LIST given OR "PEBITS_TIMESTAMP_TSA_KEY" IN_LIST given)
        if(urls)
            pebits_package_fail("PEBITS_TIMESTAMP_URL and PEBITS_TIMESTAMP_TSA_CERTS/KEY are both set: one time stamp")
        endif()
        pebits_require_file(PEBITS_TIMESTAMP_TSA_CERTS)
        pebits_require_file(PEBITS_TIMESTAMP_TSA_KEY)
        list(APPEND arguments -TSA-certs $ENV{PEBITS_TIMESTAMP_TSA_CERTS} -TSA-key $ENV{PEBITS_TIMESTAMP_TSA_KEY})
    endif()
    set(${out} ${arguments} PARENT_SCOPE)
endfunction()

# Signs `exe` in place with the key of `form` and the time-stamp arguments `timestamp` (both
# from pebits_signing_arguments), and writes its detached signature (DER PKCS#7, as
# `osslsigncode attach-signature` takes it) to `signature`.
function(pebits_sign exe form timestamp signature)
    get_filename_component(exe_name ${exe} NAME)
    file(REMOVE ${exe}.signed)
    # Each setting one argument, its semicolons (a PKCS#11 URI's) escaped from CMake's lists.
    foreach(variable ${pebits_signing_variables})
        string(REPLACE ";" "\\;" ${variable} "$ENV{${variable}}")
    endforeach()
    if(form MATCHES "PKCS#12")
        set(key -pkcs12 "${PEBITS_SIGN_PKCS12}")
    else()
        set(key -pkcs11module "${PEBITS_SIGN_PKCS11_MODULE}" -certs "${PEBITS_SIGN_CERT}" -key "${PEBITS_SIGN_KEY}")
    endif()
    # SHA-256; the description is the program name that Windows' prompts show. No standard
    # input: a token that wants its PIN typed in fails instead of waiting.
    execute_process(COMMAND ${OSSLSIGNCODE} sign ${key} -readpass "${PEBITS_SIGN_PASSWORD_FILE}"
                            -h sha256 -n pebits ${timestamp} -in ${exe} -out ${exe}.signed
                    INPUT_FILE /dev/null OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    if(NOT result EQUAL 0 OR NOT EXISTS ${exe}.signed)
        # osslsigncode explains in many lines, OpenSSL's among them; the cause in one.
        if(output MATCHES "Wrong password|mac verify failure|PIN incorrect|PIN_INCORRECT|PIN_LEN_RANGE")
            set(cause "wrong password or PIN in PEBITS_SIGN_PASSWORD_FILE")
        elseif(output MATCHES "PIN_LOCKED")
            set(cause "the token's PIN is locked")
        elseif(output MATCHES "No matching initialized token")
            set(cause "no token matches PEBITS_SIGN_KEY '$ENV{PEBITS_SIGN_KEY}'")
        elseif(output MATCHES "private key was not found")
            set(cause "no private key on the token at PEBITS_SIGN_KEY '$ENV{PEBITS_SIGN_KEY}'")
        elseif(output MATCHES "consistency of a private key")
            set(cause "the key does not belong to the certificate")
        elseif(output MATCHES "timestamping failed|Time-Stamp Authority")
            set(cause "no time stamp from PEBITS_TIMESTAMP_URL '$ENV{PEBITS_TIMESTAMP_URL}'")
        else()
            string(REGEX REPLACE "Engine \"[^\"]*\" set\\.\n|Failed\n" "" cause "${output}")
            string(REGEX MATCH "[^\n]+" cause "${cause}")
        endif()
        file(REMOVE ${exe}.signed)
        pebits_package_fail("cannot sign ${exe_name} with ${form}: ${cause}")
    endif()
    file(RENAME ${exe}.signed ${exe})
    file(REMOVE ${signature})
    execute_process(COMMAND ${OSSLSIGNCODE} extract-signature -in ${exe} -out ${signature}
                    OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        pebits_package_fail("cannot extract the signature of ${exe_name}: ${output}")
    endif()
endfunction()

# Sets `out` to the signer's name as Windows shows it under "Name of signer": the common name
# of the signing certificate's subject (or the whole subject when it has none).
function(pebits_signer_name exe out)
    find_program(OSSLSIGNCODE osslsigncode)
    if(NOT OSSLSIGNCODE)
        pebits_package_fail("no osslsigncode to read the signer of ${exe} (Debian: osslsigncode)")
    endif()
    # Without trusted roots verify fails, but it names the signer first.
    execute_process(COMMAND ${OSSLSIGNCODE} verify -in ${exe}
                    OUTPUT_VARIABLE output ERROR_QUIET RESULT_VARIABLE result)
    if(NOT output MATCHES "Signer's certificate:[^S]*Signer #0:[ \t\n]*Subject: ([^\n]*)")
        pebits_package_fail("no signer's subject in osslsigncode's verify of ${exe}")
    endif()
    set(subject "${CMAKE_MATCH_1}")
    if(subject MATCHES "/CN=([^/]*)")
        set(subject "${CMAKE_MATCH_1}")
    endif()
    # OpenSSL's one-line form writes non-ASCII bytes as \xHH; the README wants UTF-8.
    execute_process(COMMAND printf %b "${subject}" OUTPUT_VARIABLE subject)
    set(${out} "${subject}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(PRINT_SIGNING_VARIABLES)
        foreach(variable ${pebits_signing_variables})
            execute_process(COMMAND ${CMAKE_COMMAND} -E echo ${variable})
        endforeach()
    elseif(DEFINED SIGNER_OF)
        pebits_signer_name(${SIGNER_OF} signer)
        execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${signer}")
    else()
        message(FATAL_ERROR "sign-windows.cmake: give PRINT_SIGNING_VARIABLES or SIGNER_OF")
    endif()
endif()
