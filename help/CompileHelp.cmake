# Compiles the help pages with chmcmd. chmcmd writes beside its project file,
# so it works on a copy of the pages. Anything it warns about (a link to a
# file that is not there, an anchor no page defines) fails the build.
#   cmake -DCHMCMD=... -DSOURCE=dir -DSTAGE=dir -DOUTPUT=file -P CompileHelp.cmake
file(REMOVE_RECURSE ${STAGE})
file(COPY ${SOURCE}/ DESTINATION ${STAGE}
  PATTERN CMakeLists.txt EXCLUDE
  PATTERN *.cmake EXCLUDE)
execute_process(COMMAND ${CHMCMD} --verbosity 1 tarsenhelp.hhp
  WORKING_DIRECTORY ${STAGE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR output MATCHES "(Error|Warning|exception)" OR NOT EXISTS ${STAGE}/tarsenhelp.chm)
  message(FATAL_ERROR "chmcmd could not compile the help file (status ${result}):\n${output}")
endif()
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
file(COPY_FILE ${STAGE}/tarsenhelp.chm ${OUTPUT})
