# Writes a text for the Windows package with CR LF line ends: INPUT with its
# links to manual pages (man/NAME.SECTION) led to their HTML form, or, with
# MANDOC set, the manual page INPUT rendered as HTML (its cross references to
# the other pages as NAME.SECTION.html beside it).
#   cmake -DINPUT=FILE -DOUTPUT=FILE [-DMANDOC=PROGRAM] -P windows-text.cmake
if(MANDOC)
  execute_process(COMMAND ${MANDOC} -Thtml -Oman=%N.%S.html ${INPUT}
                  OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "mandoc could not render ${INPUT}")
  endif()
else()
  file(READ ${INPUT} text)
  string(REGEX REPLACE "\\(man/([A-Za-z0-9_-]+\\.[1-9])\\)" "(man/\\1.html)" text "${text}")
endif()
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUTPUT}.part "${text}")
file(RENAME ${OUTPUT}.part ${OUTPUT})
