# Expands the label sheet: copies the one row of labels in SOURCE (the lines between the
# "label row" comments) until the table has ROWS rows, and writes the result to OUTPUT.
#
#   cmake -DSOURCE=labels.fodt -DOUTPUT=<build>/labels.fodt -DROWS=10 -P RepeatLabelRow.cmake

foreach(argument SOURCE OUTPUT ROWS)
    if(NOT DEFINED ${argument})
        message(FATAL_ERROR "RepeatLabelRow.cmake needs -D${argument}=...")
    endif()
endforeach()

set(row_begin "<!-- label row -->")
set(row_end "<!-- end of label row -->")

file(READ "${SOURCE}" sheet)
string(FIND "${sheet}" "${row_begin}" begin)
string(FIND "${sheet}" "${row_end}" end)
if(begin EQUAL -1 OR end EQUAL -1 OR end LESS begin)
    message(FATAL_ERROR "${SOURCE}: the table needs one row between the comments "
                        "\"${row_begin}\" and \"${row_end}\"")
endif()

string(LENGTH "${row_begin}" begin_length)
string(LENGTH "${row_end}" end_length)
math(EXPR row_start "${begin} + ${begin_length}")
math(EXPR row_length "${end} - ${row_start}")
math(EXPR tail_start "${end} + ${end_length}")

string(SUBSTRING "${sheet}" 0 ${begin} head)
string(SUBSTRING "${sheet}" ${row_start} ${row_length} row)
string(SUBSTRING "${sheet}" ${tail_start} -1 tail)
string(REPEAT "${row}" ${ROWS} rows)

file(WRITE "${OUTPUT}" "${head}${rows}${tail}")
