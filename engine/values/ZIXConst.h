// Engine-wide constants.
#pragma once

#include <cstdint>
#include <string_view>

// A date part holding this day number means "no date".
constexpr int32_t DATE_IS_NULL = INT32_MIN;

// One day in milliseconds (24 × 60 × 60 × 1000), the scale between a day fraction and a stored
// time of day: TimeToZIXTime multiplies the fraction by it, so 06:00 (0.25 of a day) becomes
// 21600000, and ZIXTimeToTime divides by it and drops the whole days, so 86400000 itself reads
// back as 0 (midnight).
constexpr int32_t MSecsPerDay = 86400000;

// The SQL reserved words, in the order that gives each its fixed number
// (ABSOLUTE is 0, RNDUP is 291): the parsers test tokens by these numbers,
// so a word is never inserted, removed or moved. X(Name, Text) is expanded
// once for the number enumeration (rw followed by Name) and once for the
// text table. END-EXEC can never match a token, since '-' always splits
// words; LASTAUTOINC is named LAST_AUTOINC.
#define ZIX_SQL_RESERVED_WORDS(X) \
  /*   0 */ X(ABSOLUTE, "ABSOLUTE") \
            X(ACTION, "ACTION") \
            X(ADD, "ADD") \
            X(ALL, "ALL") \
            X(ALLOCATE, "ALLOCATE") \
            X(ALTER, "ALTER") \
            X(AND, "AND") \
            X(ANY, "ANY") \
            X(ARE, "ARE") \
            X(AS, "AS") \
            X(ASC, "ASC") \
            X(ASSERTION, "ASSERTION") \
            X(AT, "AT") \
            X(AUTHORIZATION, "AUTHORIZATION") \
            X(AVG, "AVG") \
            X(BEGIN, "BEGIN") \
            X(BETWEEN, "BETWEEN") \
            X(BIT, "BIT") \
            X(BIT_LENGTH, "BIT_LENGTH") \
            X(BOTH, "BOTH") \
  /*  20 */ X(BY, "BY") \
            X(CASCADE, "CASCADE") \
            X(CASCADED, "CASCADED") \
            X(CASE, "CASE") \
            X(CAST, "CAST") \
            X(CATALOG, "CATALOG") \
            X(CHAR, "CHAR") \
            X(CHARACTER, "CHARACTER") \
            X(CHAR_LENGTH, "CHAR_LENGTH") \
            X(CHARACTER_LENGTH, "CHARACTER_LENGTH") \
            X(CHECK, "CHECK") \
            X(CLOSE, "CLOSE") \
            X(COALESCE, "COALESCE") \
            X(COLLATE, "COLLATE") \
            X(COLLATION, "COLLATION") \
            X(COLUMN, "COLUMN") \
            X(COMMIT, "COMMIT") \
            X(CONNECT, "CONNECT") \
            X(CONNECTION, "CONNECTION") \
            X(CONSTRAINT, "CONSTRAINT") \
  /*  40 */ X(CONSTRAINTS, "CONSTRAINTS") \
            X(CONTINUE, "CONTINUE") \
            X(CONVERT, "CONVERT") \
            X(CORRESPONDING, "CORRESPONDING") \
            X(COUNT, "COUNT") \
            X(CREATE, "CREATE") \
            X(CROSS, "CROSS") \
            X(CURRENT, "CURRENT") \
            X(CURRENT_DATE, "CURRENT_DATE") \
            X(CURRENT_TIME, "CURRENT_TIME") \
            X(CURRENT_TIMESTAMP, "CURRENT_TIMESTAMP") \
            X(CURRENT_USER, "CURRENT_USER") \
            X(CURSOR, "CURSOR") \
            X(DATE, "DATE") \
            X(DAY, "DAY") \
            X(DEALLOCATE, "DEALLOCATE") \
            X(DEC, "DEC") \
            X(DECIMAL, "DECIMAL") \
            X(DECLARE, "DECLARE") \
            X(DEFAULT, "DEFAULT") \
  /*  60 */ X(DEFERRABLE, "DEFERRABLE") \
            X(DEFERRED, "DEFERRED") \
            X(DELETE, "DELETE") \
            X(DESC, "DESC") \
            X(DESCRIBE, "DESCRIBE") \
            X(DESCRIPTOR, "DESCRIPTOR") \
            X(DIAGNOSTICS, "DIAGNOSTICS") \
            X(DISCONNECT, "DISCONNECT") \
            X(DISTINCT, "DISTINCT") \
            X(DOMAIN, "DOMAIN") \
            X(DOUBLE, "DOUBLE") \
            X(DROP, "DROP") \
            X(ELSE, "ELSE") \
            X(END, "END") \
            X(END_EXEC, "END-EXEC") \
            X(ESCAPE, "ESCAPE") \
            X(EXCEPT, "EXCEPT") \
            X(EXCEPTION, "EXCEPTION") \
            X(EXEC, "EXEC") \
            X(EXECUTE, "EXECUTE") \
  /*  80 */ X(EXISTS, "EXISTS") \
            X(EXTERNAL, "EXTERNAL") \
            X(EXTRACT, "EXTRACT") \
            X(FALSE, "FALSE") \
            X(FETCH, "FETCH") \
            X(FIRST, "FIRST") \
            X(FLOAT, "FLOAT") \
            X(FOR, "FOR") \
            X(FOREIGN, "FOREIGN") \
            X(FOUND, "FOUND") \
            X(FROM, "FROM") \
            X(FULL, "FULL") \
            X(GET, "GET") \
            X(GLOBAL, "GLOBAL") \
            X(GO, "GO") \
            X(GOTO, "GOTO") \
            X(GRANT, "GRANT") \
            X(GROUP, "GROUP") \
            X(HAVING, "HAVING") \
            X(HOUR, "HOUR") \
  /* 100 */ X(IDENTITY, "IDENTITY") \
            X(IMMEDIATE, "IMMEDIATE") \
            X(IN, "IN") \
            X(INDICATOR, "INDICATOR") \
            X(INITIALLY, "INITIALLY") \
            X(INNER, "INNER") \
            X(INPUT, "INPUT") \
            X(INSENSITIVE, "INSENSITIVE") \
            X(INSERT, "INSERT") \
            X(INT, "INT") \
            X(INTEGER, "INTEGER") \
            X(INTERSECT, "INTERSECT") \
            X(INTERVAL, "INTERVAL") \
            X(INTO, "INTO") \
            X(IS, "IS") \
            X(ISOLATION, "ISOLATION") \
            X(JOIN, "JOIN") \
            X(KEY, "KEY") \
            X(LANGUAGE, "LANGUAGE") \
            X(LAST, "LAST") \
  /* 120 */ X(LEADING, "LEADING") \
            X(LEFT, "LEFT") \
            X(LEVEL, "LEVEL") \
            X(LIKE, "LIKE") \
            X(LOCAL, "LOCAL") \
            X(LOWER, "LOWER") \
            X(MATCH, "MATCH") \
            X(MAX, "MAX") \
            X(MEMORY, "MEMORY") \
            X(MIN, "MIN") \
            X(MINUS, "MINUS") \
            X(MINUTE, "MINUTE") \
            X(MODULE, "MODULE") \
            X(MONTH, "MONTH") \
            X(NAMES, "NAMES") \
            X(NATIONAL, "NATIONAL") \
            X(NATURAL, "NATURAL") \
            X(NCHAR, "NCHAR") \
            X(NEXT, "NEXT") \
            X(NO, "NO") \
  /* 140 */ X(NOT, "NOT") \
            X(NULL, "NULL") \
            X(NULLIF, "NULLIF") \
            X(NUMERIC, "NUMERIC") \
            X(OCTET_LENGTH, "OCTET_LENGTH") \
            X(OF, "OF") \
            X(ON, "ON") \
            X(ONLY, "ONLY") \
            X(OPEN, "OPEN") \
            X(OPTION, "OPTION") \
            X(OR, "OR") \
            X(ORDER, "ORDER") \
            X(OUTER, "OUTER") \
            X(OUTPUT, "OUTPUT") \
            X(OVERLAPS, "OVERLAPS") \
            X(PAD, "PAD") \
            X(PARTIAL, "PARTIAL") \
            X(POSITION, "POSITION") \
            X(PRECISION, "PRECISION") \
            X(PREPARE, "PREPARE") \
  /* 160 */ X(PRESERVE, "PRESERVE") \
            X(PRIMARY, "PRIMARY") \
            X(PRIOR, "PRIOR") \
            X(PRIVILEGES, "PRIVILEGES") \
            X(PROCEDURE, "PROCEDURE") \
            X(PUBLIC, "PUBLIC") \
            X(READ, "READ") \
            X(REAL, "REAL") \
            X(REFERENCES, "REFERENCES") \
            X(RELATIVE, "RELATIVE") \
            X(RESTRICT, "RESTRICT") \
            X(REVOKE, "REVOKE") \
            X(RIGHT, "RIGHT") \
            X(ROLLBACK, "ROLLBACK") \
            X(ROWS, "ROWS") \
            X(SCHEMA, "SCHEMA") \
            X(SCROLL, "SCROLL") \
            X(SECOND, "SECOND") \
            X(SECTION, "SECTION") \
            X(SELECT, "SELECT") \
  /* 180 */ X(SESSION, "SESSION") \
            X(SESSION_USER, "SESSION_USER") \
            X(SET, "SET") \
            X(SIZE, "SIZE") \
            X(SMALLINT, "SMALLINT") \
            X(SOME, "SOME") \
            X(SPACE, "SPACE") \
            X(SQL, "SQL") \
            X(SQLCODE, "SQLCODE") \
            X(SQLERROR, "SQLERROR") \
            X(SQLSTATE, "SQLSTATE") \
            X(SUBSTRING, "SUBSTRING") \
            X(SUM, "SUM") \
            X(SYSTEM_USER, "SYSTEM_USER") \
            X(TABLE, "TABLE") \
            X(TEMPORARY, "TEMPORARY") \
            X(THEN, "THEN") \
            X(TIME, "TIME") \
            X(TIMESTAMP, "TIMESTAMP") \
            X(TIMEZONE_HOUR, "TIMEZONE_HOUR") \
  /* 200 */ X(TIMEZONE_MINUTE, "TIMEZONE_MINUTE") \
            X(TO, "TO") \
            X(TOP, "TOP") \
            X(TRAILING, "TRAILING") \
            X(TRANSACTION, "TRANSACTION") \
            X(TRANSLATE, "TRANSLATE") \
            X(TRANSLATION, "TRANSLATION") \
            X(TRIM, "TRIM") \
            X(TRUE, "TRUE") \
            X(UNION, "UNION") \
            X(UNIQUE, "UNIQUE") \
            X(UNKNOWN, "UNKNOWN") \
            X(UPDATE, "UPDATE") \
            X(UPPER, "UPPER") \
            X(USAGE, "USAGE") \
            X(USER, "USER") \
            X(USING, "USING") \
            X(VALUE, "VALUE") \
            X(VALUES, "VALUES") \
            X(VARCHAR, "VARCHAR") \
  /* 220 */ X(VARYING, "VARYING") \
            X(VIEW, "VIEW") \
            X(WHEN, "WHEN") \
            X(WHENEVER, "WHENEVER") \
            X(WHERE, "WHERE") \
            X(WITH, "WITH") \
            X(WORK, "WORK") \
            X(WRITE, "WRITE") \
            X(YEAR, "YEAR") \
            X(ZONE, "ZONE") \
            X(PASSWORD, "PASSWORD") \
            X(BLOBBLOCKSIZE, "BLOBBLOCKSIZE") \
            X(BLOBCOMPRESSIONMODE, "BLOBCOMPRESSIONMODE") \
            X(BLOBCOMPRESSIONALGORITHM, "BLOBCOMPRESSIONALGORITHM") \
            X(LAST_AUTOINC, "LASTAUTOINC") \
            X(MODIFY, "MODIFY") \
            X(NEW, "NEW") \
            X(INDEX, "INDEX") \
            X(NOCASE, "NOCASE") \
            X(LTRIM, "LTRIM") \
  /* 240 */ X(RTRIM, "RTRIM") \
            X(POS, "POS") \
            X(LENGTH, "LENGTH") \
            X(SYSDATE, "SYSDATE") \
            X(NOW, "NOW") \
            X(TODATE, "TODATE") \
            X(TOSTRING, "TOSTRING") \
            X(AUTOINDEXES, "AUTOINDEXES") \
            X(NOAUTOINDEXES, "NOAUTOINDEXES") \
            X(INCREMENT, "INCREMENT") \
            X(LASTVALUE, "LASTVALUE") \
            X(MAXVALUE, "MAXVALUE") \
            X(MINVALUE, "MINVALUE") \
            X(CYCLED, "CYCLED") \
            X(NOMAXVALUE, "NOMAXVALUE") \
            X(NOMINVALUE, "NOMINVALUE") \
            X(NOCYCLED, "NOCYCLED") \
            X(INITIALVALUE, "INITIALVALUE") \
            X(STARTVALUE, "STARTVALUE") \
            X(RENAME, "RENAME") \
  /* 260 */ X(START, "START") \
            X(FLUSH, "FLUSH") \
            X(AUTOINC, "AUTOINC") \
            X(MIMETOBIN, "MIMETOBIN") \
            X(ROWNUM, "ROWNUM") \
            X(IF, "IF") \
            X(TRUNCATE, "TRUNCATE") \
            X(ABS, "ABS") \
            X(ACOS, "ACOS") \
            X(ASIN, "ASIN") \
            X(ATAN, "ATAN") \
            X(CEIL, "CEIL") \
            X(COS, "COS") \
            X(EXP, "EXP") \
            X(FLOOR, "FLOOR") \
            X(LOG, "LOG") \
            X(POWER, "POWER") \
            X(RAND, "RAND") \
            X(ROUND, "ROUND") \
            X(SIGN, "SIGN") \
  /* 280 */ X(SIN, "SIN") \
            X(SQR, "SQR") \
            X(SQRT, "SQRT") \
            X(HALFEVEN, "HALFEVEN") \
            X(HALFPOS, "HALFPOS") \
            X(HALFNEG, "HALFNEG") \
            X(HALFDOWN, "HALFDOWN") \
            X(HALFUP, "HALFUP") \
            X(RNDNEG, "RNDNEG") \
            X(RNDPOS, "RNDPOS") \
            X(RNDDOWN, "RNDDOWN") \
            X(RNDUP, "RNDUP")

// Expands each reserved-word entry to its text and a comma, so the table below gets one string per
// word in exactly the list's order. It is undefined right after use so no later expansion of the
// list picks it up by mistake.
#define ZIX_SQL_RESERVED_WORD_TEXT(Name, Text) Text,
// Indexed by a word's fixed number: entry 0 is "ABSOLUTE", entry 291 is "RNDUP", 292 entries in
// all. Each entry's text can differ from the enumeration name, as with number 74, whose name is
// END_EXEC but whose text is "END-EXEC". Being inline constexpr, every file that includes this
// header shares one table instead of building a copy.
inline constexpr std::string_view ZIXSQLReservedWords[] = {
    ZIX_SQL_RESERVED_WORDS(ZIX_SQL_RESERVED_WORD_TEXT)};
#undef ZIX_SQL_RESERVED_WORD_TEXT

// The first byte of each column in an index key: the column is NULL in the
// record (only this marker is written), or a value follows.
constexpr uint8_t BTreeKeyIsNull = 1;
constexpr uint8_t BTreeKeyIsNotNull = 0;
