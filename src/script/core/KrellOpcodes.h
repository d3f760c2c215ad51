// The p-code instruction set, declared once. Each line gives the C++ name of the opcode's global, the name that
// the operator-name list, listings and dumps use, and the handler family that runs it. The position in the
// list is the opcode: the first line is 0 and each further line is one lower.
//
// Handler column: NONE (SEPARATOR, stepped over by the execution loop), NOP (shared no-op), OWN (a handler of
// its own), or the name of the opcode whose handler it shares.
#pragma once

#define VX_KRELL_OPCODES(X)                                                                                            \
    /* Control */                                                                                                      \
    X(SEPARATOR, "SEPARATOR", NONE)                                                                                    \
    X(NOP, "NOP", OWN)                                                                                                 \
    X(SKIP, "SKIP", OWN)                                                                                               \
    X(HALT, "HALT", OWN)                                                                                               \
    X(HALT_GLOBAL, "HALT GLOBAL", OWN)                                                                                 \
    X(HALT_OR_NOP, "HALT OR NOP", OWN)                                                                                 \
    X(PRINT, "PRINT", OWN)                                                                                             \
    X(PRINT_HTML, "PRINT HTML", PRINT)                                                                                 \
    X(GO, "GO", OWN)                                                                                                   \
    X(GO_FALSE, "GO_FALSE", OWN)                                                                                       \
    X(GO_FALSE_EX, "GO_FALSE(EX)", OWN)                                                                                \
    X(GO_TRUE, "GO_TRUE", OWN)                                                                                         \
    X(GO_TRUE_EX, "GO_TRUE(EX)", OWN)                                                                                  \
    X(SET_LABEL, "SET LABEL", OWN)                                                                                     \
    X(BEGIN_METHOD, "BEGIN METHOD", NOP)                                                                               \
    /* Creation, destruction, namespaces, WITH and tests */                                                            \
    X(CREATE_ARRAY, "CREATE ARRAY", OWN)                                                                               \
    X(CREATE_DYNAMIC_ARRAY_TYPE, "CREATE DYNAMIC ARRAY TYPE", NOP)                                                     \
    X(GET_FIELD, "GET FIELD", OWN)                                                                                     \
    X(CREATE_SHORT_STRING, "CREATE SHORT STRING", OWN)                                                                 \
    X(DO_NOT_DESTROY, "DO NOT DESTROY", OWN)                                                                           \
    X(CREATE_OBJECT, "CREATE OBJECT", OWN)                                                                             \
    X(CREATE_RESULT, "CREATE RESULT", NOP)                                                                             \
    X(CHECK_CLASS, "CHECK_CLASS", NOP)                                                                                 \
    X(SET_TYPE, "SET_TYPE", NOP)                                                                                       \
    X(DESTROY_TEMP_OBJECTS, "DESTROY TEMP OBJECTS", OWN)                                                               \
    X(DESTROY_HOST, "DESTROY HOST", OWN)                                                                               \
    X(DESTROY_OBJECT, "DESTROY OBJECT", OWN)                                                                           \
    X(DESTROY_LOCAL_VAR, "DESTROY LOCAL VAR", OWN)                                                                     \
    X(DESTROY_INTF, "DESTROY INTF", OWN)                                                                               \
    X(RELEASE, "RELEASE", OWN)                                                                                         \
    X(CREATE_REF, "CREATE REF", OWN)                                                                                   \
    X(USE_NAMESPACE, "USE NAMESPACE", OWN)                                                                             \
    X(END_OF_NAMESPACE, "END OF NAMESPACE", OWN)                                                                       \
    X(BEGIN_WITH, "BEGIN WITH", OWN)                                                                                   \
    X(END_WITH, "END WITH", OWN)                                                                                       \
    X(EVAL_WITH, "EVAL WITH", OWN)                                                                                     \
    X(IN, "IN", OWN)                                                                                                   \
    X(IN_SET, "IN SET", OWN)                                                                                           \
    X(INSTANCEOF, "INSTANCEOF", OWN)                                                                                   \
    X(TYPEOF, "TYPEOF", OWN)                                                                                           \
    X(GET_NEXT_PROP, "GET NEXT PROP", OWN)                                                                             \
    X(SAVE_RESULT, "SAVE RESULT", OWN)                                                                                 \
    X(GET_ANCESTOR_NAME, "GET ANCESTOR NAME", OWN)                                                                     \
    /* Calls, parameters, properties and items */                                                                      \
    X(PUSH, "PUSH", OWN)                                                                                               \
    X(PUT_PROPERTY, "PUT PROPERTY", OWN)                                                                               \
    X(CALL, "CALL", OWN)                                                                                               \
    X(CALL_CONSTRUCTOR, "CALL CONSTRUCTOR", CALL)                                                                      \
    X(TYPE_CAST, "TYPE CAST", OWN)                                                                                     \
    X(RET, "RET", OWN)                                                                                                 \
    X(EXIT0, "EXIT0", OWN)                                                                                             \
    X(EXIT, "EXIT", OWN)                                                                                               \
    X(RETURN, "RETURN", OWN)                                                                                           \
    X(GET_PARAM_COUNT, "GET PARAM COUNT", OWN)                                                                         \
    X(GET_PARAM, "GET PARAM", OWN)                                                                                     \
    X(GET_PUBLISHED_PROPERTY, "GET PUBLISHED PROPERTY", OWN)                                                           \
    X(PUT_PUBLISHED_PROPERTY, "PUT PUBLISHED PROPERTY", OWN)                                                           \
    X(RET_OPERATOR, "RET OPERATOR", OWN)                                                                               \
    X(GET_ITEM, "GET ITEM", OWN)                                                                                       \
    X(PUT_ITEM, "PUT ITEM", OWN)                                                                                       \
    X(GET_ITEM_EX, "GET ITEM(ex)", OWN)                                                                                \
    X(PUT_ITEM_EX, "PUT ITEM(ex)", OWN)                                                                                \
    X(GET_STRING_ELEMENT, "GET STRING ELEMENT", OWN)                                                                   \
    X(PUT_STRING_ELEMENT, "PUT STRING ELEMENT", OWN)                                                                   \
    /* Exceptions */                                                                                                   \
    X(FINALLY, "FINALLY", OWN)                                                                                         \
    X(CATCH, "CATCH", OWN)                                                                                             \
    X(TRY_ON, "TRY_ON", OWN)                                                                                           \
    X(TRY_OFF, "TRY_OFF", OWN)                                                                                         \
    X(THROW, "THROW", OWN)                                                                                             \
    X(DISCARD_ERROR, "DISCARD ERROR", OWN)                                                                             \
    X(EXIT_ON_ERROR, "EXIT ON ERROR", OWN)                                                                             \
    /* Assignment, logic, arithmetic, comparison and conversion */                                                     \
    X(ASSIGN, ":=", OWN)                                                                                               \
    X(ASSIGN_ADDRESS, "ASSIGN ADDRESS", OWN)                                                                           \
    X(GET_TERMINAL, "GET TERMINAL", OWN)                                                                               \
    X(ASSIGN_RES, ":=(RES)", OWN)                                                                                      \
    X(AND, "AND", OWN)                                                                                                 \
    X(OR, "OR", OWN)                                                                                                   \
    X(XOR, "XOR", OWN)                                                                                                 \
    X(NOT, "NOT", OWN)                                                                                                 \
    X(LEFT_SHIFT, "LEFT SHIFT", OWN)                                                                                   \
    X(LEFT_SHIFT_EX, "LEFT SHIFT(ex)", OWN)                                                                            \
    X(RIGHT_SHIFT, "RIGHT SHIFT", OWN)                                                                                 \
    X(RIGHT_SHIFT_EX, "RIGHT SHIFT(ex)", OWN)                                                                          \
    X(UNSIGNED_RIGHT_SHIFT, "UNSIGNED RIGHT SHIFT", OWN)                                                               \
    X(UNSIGNED_RIGHT_SHIFT_EX, "UNSIGNED RIGHT SHIFT(ex)", OWN)                                                        \
    X(PLUS, "+", OWN)                                                                                                  \
    X(PLUS_EX, "+(ex)", OWN)                                                                                           \
    X(MINUS, "-", OWN)                                                                                                 \
    X(MINUS_EX, "-(ex)", OWN)                                                                                          \
    X(UNARY_PLUS, "+(unary)", OWN)                                                                                     \
    X(UNARY_MINUS, "-(unary)", OWN)                                                                                    \
    X(UNARY_MINUS_EX, "-(unary ex)", OWN)                                                                              \
    X(MULT, "*", OWN)                                                                                                  \
    X(MULT_EX, "*(ex)", OWN)                                                                                           \
    X(DIVIDE, "/", OWN)                                                                                                \
    X(DIVIDE_EX, "/(ex)", OWN)                                                                                         \
    X(INT_DIV, "DIV", OWN)                                                                                             \
    X(MOD, "MOD", OWN)                                                                                                 \
    X(MOD_EX, "MOD(ex)", OWN)                                                                                          \
    X(POWER, "POWER", OWN)                                                                                             \
    X(LT, "<", OWN)                                                                                                    \
    X(LT_EX, "<(ex)", OWN)                                                                                             \
    X(GT, ">", OWN)                                                                                                    \
    X(GT_EX, ">(ex)", OWN)                                                                                             \
    X(EQ, "=", OWN)                                                                                                    \
    X(EQ_EX, "=(ex)", OWN)                                                                                             \
    X(NE, "<>", OWN)                                                                                                   \
    X(NE_EX, "<>(ex)", OWN)                                                                                            \
    X(ID, "===", OWN)                                                                                                  \
    X(ID_EX, "===(ex)", OWN)                                                                                           \
    X(NOT_ID, "!==", OWN)                                                                                              \
    X(NOT_ID_EX, "!==(ex)", OWN)                                                                                       \
    X(GE, ">=", OWN)                                                                                                   \
    X(GE_EX, ">=(ex)", OWN)                                                                                            \
    X(LE, "<=", OWN)                                                                                                   \
    X(LE_EX, "<=(ex)", OWN)                                                                                            \
    X(IS, "IS", OWN)                                                                                                   \
    X(AS, "AS", OWN)                                                                                                   \
    X(TO_INTEGER, "TO INTEGER", OWN)                                                                                   \
    X(TO_STRING, "TO STRING", OWN)                                                                                     \
    X(TO_BOOLEAN, "TO BOOLEAN", OWN)                                                                                   \
    /* Compiler switches */                                                                                            \
    X(DEFINE, "DEFINE", OWN)                                                                                           \
    X(DECLARE_ON, "DECLARE ON", OWN)                                                                                   \
    X(DECLARE_OFF, "DECLARE OFF", OWN)                                                                                 \
    X(UPCASE_ON, "UPCASE ON", OWN)                                                                                     \
    X(UPCASE_OFF, "UPCASE OFF", OWN)                                                                                   \
    X(OPTIM_ON, "OPTIM ON", OWN)                                                                                       \
    X(OPTIM_OFF, "OPTIM OFF", OWN)                                                                                     \
    X(JS_OPERS_ON, "JS OPERS ON", NOP)                                                                                 \
    X(JS_OPERS_OFF, "JS OPERS OFF", NOP)                                                                               \
    X(ZERO_ON, "ZERO ON", OWN)                                                                                         \
    X(ZERO_OFF, "ZERO OFF", OWN)                                                                                       \
    X(VBARRAYS_ON, "VBARRAYS ON", OWN)                                                                                 \
    X(VBARRAYS_OFF, "VBARRAYS OFF", OWN)                                                                               \
    X(USE_LANG, "USE LANG", NOP)                                                                                       \
    /* Fast operations */                                                                                              \
    X(INC_FOP1, "INC(FOP 1)", OWN)                                                                                     \
    X(INC_FOP2, "INC(FOP 2)", OWN)                                                                                     \
    X(PLUS_INT_FOP1, "+(FOP INTEGER 1)", OWN)                                                                          \
    X(PLUS_INT_FOP2, "+(FOP INTEGER 2)", OWN)                                                                          \
    X(PLUS_DBL_FOP1, "+(FOP DOUBLE 1)", OWN)                                                                           \
    X(PLUS_DBL_FOP2, "+(FOP DOUBLE 2)", OWN)                                                                           \
    X(PLUS_STR_FOP1, "+(FOP STRING 1)", OWN)                                                                           \
    X(PLUS_STR_FOP2, "+(FOP STRING 2)", OWN)                                                                           \
    X(MINUS_INT_FOP1, "-(FOP INTEGER 1)", OWN)                                                                         \
    X(MINUS_INT_FOP2, "-(FOP INTEGER 2)", OWN)                                                                         \
    X(MINUS_DBL_FOP1, "-(FOP DOUBLE 1)", OWN)                                                                          \
    X(MINUS_DBL_FOP2, "-(FOP DOUBLE 2)", OWN)                                                                          \
    X(MULT_INT_FOP1, "*(FOP INTEGER 1)", OWN)                                                                          \
    X(MULT_INT_FOP2, "*(FOP INTEGER 2)", OWN)                                                                          \
    X(MULT_DBL_FOP1, "*(FOP DOUBLE 1)", OWN)                                                                           \
    X(MULT_DBL_FOP2, "*(FOP DOUBLE 2)", OWN)                                                                           \
    X(DIV_INT_FOP1, "/(FOP INTEGER 1)", OWN)                                                                           \
    X(DIV_INT_FOP2, "/(FOP INTEGER 2)", OWN)                                                                           \
    X(DIV_DBL_FOP1, "/(FOP DOUBLE 1)", OWN)                                                                            \
    X(DIV_DBL_FOP2, "/(FOP DOUBLE 2)", OWN)                                                                            \
    X(MOD_FOP1, "MOD(FOP 1)", OWN)                                                                                     \
    X(MOD_FOP2, "MOD(FOP 2)", OWN)                                                                                     \
    X(LT_INT_FOP1, "<(FOP INTEGER 1)", OWN)                                                                            \
    X(LT_INT_FOP2, "<(FOP INTEGER 2)", OWN)                                                                            \
    X(LT_DBL_FOP1, "<(FOP DOUBLE 1)", OWN)                                                                             \
    X(LT_DBL_FOP2, "<(FOP DOUBLE 2)", OWN)                                                                             \
    X(LE_INT_FOP1, "<=(FOP INTEGER 1)", OWN)                                                                           \
    X(LE_INT_FOP2, "<=(FOP INTEGER 2)", OWN)                                                                           \
    X(LE_DBL_FOP1, "<=(FOP DOUBLE 1)", OWN)                                                                            \
    X(LE_DBL_FOP2, "<=(FOP DOUBLE 2)", OWN)                                                                            \
    X(GT_INT_FOP1, ">(FOP INTEGER 1)", OWN)                                                                            \
    X(GT_INT_FOP2, ">(FOP INTEGER 2)", OWN)                                                                            \
    X(GT_DBL_FOP1, ">(FOP DOUBLE 1)", OWN)                                                                             \
    X(GT_DBL_FOP2, ">(FOP DOUBLE 2)", OWN)                                                                             \
    X(GE_INT_FOP1, ">=(FOP INTEGER 1)", OWN)                                                                           \
    X(GE_INT_FOP2, ">=(FOP INTEGER 2)", OWN)                                                                           \
    X(GE_DBL_FOP1, ">=(FOP DOUBLE 1)", OWN)                                                                            \
    X(GE_DBL_FOP2, ">=(FOP DOUBLE 2)", OWN)                                                                            \
    X(EQ_INT_FOP1, "=(FOP INTEGER 1)", OWN)                                                                            \
    X(EQ_INT_FOP2, "=(FOP INTEGER 2)", OWN)                                                                            \
    X(EQ_DBL_FOP1, "=(FOP DOUBLE 1)", OWN)                                                                             \
    X(EQ_DBL_FOP2, "=(FOP DOUBLE 2)", OWN)                                                                             \
    X(NE_INT_FOP1, "<>(FOP INTEGER 1)", OWN)                                                                           \
    X(NE_INT_FOP2, "<>(FOP INTEGER 2)", OWN)                                                                           \
    X(NE_DBL_FOP1, "<>(FOP DOUBLE 1)", OWN)                                                                            \
    X(NE_DBL_FOP2, "<>(FOP DOUBLE 2)", OWN)                                                                            \
    X(AND_BITWISE_FOP1, "AND_BITWISE(FOP 1)", OWN)                                                                     \
    X(AND_BITWISE_FOP2, "AND_BITWISE(FOP 2)", OWN)                                                                     \
    X(OR_BITWISE_FOP1, "OR_BITWISE(FOP 1)", OWN)                                                                       \
    X(OR_BITWISE_FOP2, "OR_BITWISE(FOP 2)", OWN)                                                                       \
    X(XOR_BITWISE_FOP1, "XOR_BITWISE(FOP 1)", OWN)                                                                     \
    X(XOR_BITWISE_FOP2, "XOR_BITWISE(FOP 2)", OWN)                                                                     \
    X(AND_LOGICAL_FOP1, "AND_LOGICAL(FOP 1)", OWN)                                                                     \
    X(AND_LOGICAL_FOP2, "AND_LOGICAL(FOP 2)", OWN)                                                                     \
    X(OR_LOGICAL_FOP1, "OR_LOGICAL(FOP 1)", OWN)                                                                       \
    X(OR_LOGICAL_FOP2, "OR_LOGICAL(FOP 2)", OWN)                                                                       \
    X(XOR_LOGICAL_FOP1, "XOR_LOGICAL(FOP 1)", OWN)                                                                     \
    X(XOR_LOGICAL_FOP2, "XOR_LOGICAL(FOP 2)", OWN)                                                                     \
    X(NOT_BITWISE_FOP1, "NOT_BITWISE(FOP 1)", OWN)                                                                     \
    X(NOT_BITWISE_FOP2, "NOT_BITWISE(FOP 2)", OWN)                                                                     \
    X(NOT_LOGICAL_FOP1, "NOT_LOGICAL(FOP 1)", OWN)                                                                     \
    X(NOT_LOGICAL_FOP2, "NOT_LOGICAL(FOP 2)", OWN)                                                                     \
    X(NEG_INT_FOP1, "-(unary FOP INTEGER 1)", OWN)                                                                     \
    X(NEG_INT_FOP2, "-(unary FOP INTEGER 2)", OWN)                                                                     \
    X(NEG_DBL_FOP1, "-(unary FOP DOUBLE 1)", OWN)                                                                      \
    X(NEG_DBL_FOP2, "-(unary FOP DOUBLE 2)", OWN)                                                                      \
    X(SHL_FOP1, "SHL(FOP 1)", OWN)                                                                                     \
    X(SHL_FOP2, "SHL(FOP 2)", OWN)                                                                                     \
    X(SHR_FOP1, "SHR(FOP 1)", OWN)                                                                                     \
    X(SHR_FOP2, "SHR(FOP 2)", OWN)                                                                                     \
    X(USHR_FOP1, "USHR(FOP 1)", OWN)                                                                                   \
    X(USHR_FOP2, "USHR(FOP 2)", OWN)                                                                                   \
    X(ASSIGN_FOP, ":=(FOP)", OWN)                                                                                      \
    X(GO_FALSE_FOP1, "GO_FALSE(FOP 1)", OWN)                                                                           \
    X(GO_FALSE_FOP2, "GO_FALSE(FOP 2)", OWN)                                                                           \
    X(GO_TRUE_FOP1, "GO_TRUE(FOP 1)", OWN)                                                                             \
    X(GO_TRUE_FOP2, "GO_TRUE(FOP 2)", OWN)                                                                             \
    X(PUSH_FOP, "PUSH(FOP)", OWN)                                                                                      \
    X(CALL_FOP, "CALL(FOP)", OWN)                                                                                      \
    X(PLUS_FOP1, "+(FOP 1)", OWN)                                                                                      \
    X(PLUS_FOP2, "+(FOP 2)", OWN)                                                                                      \
    X(MINUS_FOP1, "-(FOP 1)", OWN)                                                                                     \
    X(MINUS_FOP2, "-(FOP 2)", OWN)                                                                                     \
    X(MULT_FOP1, "*(FOP 1)", OWN)                                                                                      \
    X(MULT_FOP2, "*(FOP 2)", OWN)                                                                                      \
    X(DIVIDE_FOP1, "/(FOP 1)", OWN)                                                                                    \
    X(DIVIDE_FOP2, "/(FOP 2)", OWN)                                                                                    \
    X(LT_FOP1, "<(FOP 1)", OWN)                                                                                        \
    X(LT_FOP2, "<(FOP 2)", OWN)                                                                                        \
    X(LE_FOP1, "<=(FOP 1)", OWN)                                                                                       \
    X(LE_FOP2, "<=(FOP 2)", OWN)                                                                                       \
    X(GT_FOP1, ">(FOP 1)", OWN)                                                                                        \
    X(GT_FOP2, ">(FOP 2)", OWN)                                                                                        \
    X(GE_FOP1, ">=(FOP 1)", OWN)                                                                                       \
    X(GE_FOP2, ">=(FOP 2)", OWN)                                                                                       \
    X(EQ_FOP1, "=(FOP 1)", OWN)                                                                                        \
    X(EQ_FOP2, "=(FOP 2)", OWN)                                                                                        \
    X(NE_FOP1, "<>(FOP 1)", OWN)                                                                                       \
    X(NE_FOP2, "<>(FOP 2)", OWN)                                                                                       \
    /* Late additions */                                                                                               \
    X(ON_USES, "ON USES", NOP)                                                                                         \
    X(DECLARE, "DECLARE", NOP)                                                                                         \
    X(ASSIGN_SIMPLE, "ASSIGN_SIMPLE", ASSIGN)
