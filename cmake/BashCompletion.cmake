# Run with -P: writes the bash completion of vu2vu-cli (OUT) from its template
# (IN), with the --kind words the program KIND_WORDS prints from the kind table.
execute_process(COMMAND ${KIND_WORDS} OUTPUT_VARIABLE VU2VU_KIND_WORDS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
configure_file(${IN} ${OUT} @ONLY)
