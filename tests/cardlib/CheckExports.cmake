# cmake -DNM=<nm> -DLIBRARY=<libQRV_CARDLIB.so> -P CheckExports.cmake
# The library's dynamic symbol table defines the 22 QRV_* functions and nothing else.
execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
    OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(found "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
        list(APPEND found "${CMAKE_MATCH_1}")
    endif()
endforeach()
set(expected
    QRV_ReaderInit QRV_ReadIDCard QRV_ReaderFree QRV_Get QRV_GetCertificatesType
    QRV_GetName QRV_GetNation QRV_GetSex QRV_GetBirth QRV_GetAddress QRV_GetId QRV_GetIssue
    QRV_GetStartDate QRV_GetEndDate QRV_GetPassnumber QRV_GetVisanumber QRV_GetEnglishName
    QRV_GetPermantrResidencePermit QRV_GetNationlity QRV_GetChineseName
    QRV_GetCertificatesVersion QRV_GetAcceptanceAuthority)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
    message(FATAL_ERROR "exported: ${found}\nexpected: ${expected}")
endif()
list(LENGTH found n)
message(STATUS "${n} exports, all QRV_*")
