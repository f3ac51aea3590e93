# The version resource of each Windows program: product name, the project's version and a
# description of the file, in Russian and in English, all from here and project().
set(LODREPACK_PRODUCT_NAME lodrepack)
# The version as Windows takes it, four numbers (project() may give fewer): "0.1.0.0" for the
# manifest, "0,1,0,0" for FILEVERSION.
set(LODREPACK_VERSION_NUMBERS "")
foreach(part IN ITEMS MAJOR MINOR PATCH TWEAK)
  set(number "${PROJECT_VERSION_${part}}")
  if(number STREQUAL "")
    set(number 0)
  endif()
  list(APPEND LODREPACK_VERSION_NUMBERS ${number})
endforeach()
list(JOIN LODREPACK_VERSION_NUMBERS "." LODREPACK_VERSION_DOTTED)
list(JOIN LODREPACK_VERSION_NUMBERS "," LODREPACK_VERSION_COMMAS)

# lodrepack_version_info(TARGET DESCRIPTION_RU TEXT DESCRIPTION_EN TEXT)
# Generates TARGET's version resource from version_info.rc.in and builds it into the program
# (nothing outside Windows). Each program it is given to is listed, with its descriptions, in
# the global property LODREPACK_VERSION_INFO_ROWS as rows of a C++ table, {L"file", L"ru",
# L"en"}, for the test that reads the resources back.
function(lodrepack_version_info target)
  if(NOT WIN32)
    return()
  endif()
  cmake_parse_arguments(ARG "" "DESCRIPTION_RU;DESCRIPTION_EN" "" ${ARGN})
  foreach(text IN ITEMS "${ARG_DESCRIPTION_RU}" "${ARG_DESCRIPTION_EN}")
    # The text stands in quotes both in the .rc and in the test's C++ table.
    if(text STREQUAL "" OR text MATCHES "[\"\\\\]")
      message(FATAL_ERROR "lodrepack_version_info(${target}): a description must be given, "
                          "without quotes or backslashes: '${text}'")
    endif()
  endforeach()
  get_target_property(output_name ${target} OUTPUT_NAME)
  if(NOT output_name)
    set(output_name ${target})
  endif()
  get_target_property(suffix ${target} SUFFIX)
  if(NOT suffix)
    set(suffix ${CMAKE_EXECUTABLE_SUFFIX})
  endif()
  set(file_name ${output_name}${suffix})
  set(rc ${PROJECT_BINARY_DIR}/generated/version_info/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version_info.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  set_property(GLOBAL APPEND_STRING PROPERTY LODREPACK_VERSION_INFO_ROWS
               "    {L\"${file_name}\", L\"${ARG_DESCRIPTION_RU}\", L\"${ARG_DESCRIPTION_EN}\"},\n")
endfunction()
