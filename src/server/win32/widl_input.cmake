# The generated IDL for widl, which needs the system interfaces imported
# before the library block can derive from IDispatch.
file(READ ${IN} idl)
file(WRITE ${OUT} "import \"oaidl.idl\";\n\n${idl}")
