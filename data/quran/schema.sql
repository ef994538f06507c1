-- The verse database. Texts are wide: the verse text and its plain copy
-- are wide memos, since a fixed width long enough for the longest verse
-- would make every record several kilobytes.
CREATE TABLE tbQuran (
  SID INTEGER NOT NULL,
  SName WIDEVARCHAR(40),
  PRIMARY KEY (SID)
);

CREATE TABLE tbAye (
  AID INTEGER NOT NULL,
  SID INTEGER NOT NULL,
  ANum INTEGER NOT NULL,
  AText WIDEMEMO,
  AText2 WIDEMEMO,
  Sejde BOOLEAN,
  PRIMARY KEY (AID)
);
CREATE INDEX ixAyeSura ON tbAye (SID, ANum);

CREATE TABLE tbFr1 (SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO);
CREATE INDEX ixFr1Sura ON tbFr1 (SID, ANum);
CREATE TABLE tbFr2 (SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO);
CREATE INDEX ixFr2Sura ON tbFr2 (SID, ANum);
CREATE TABLE tbFr3 (SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO);
CREATE INDEX ixFr3Sura ON tbFr3 (SID, ANum);
CREATE TABLE tbFr4 (SID INTEGER NOT NULL, ANum INTEGER NOT NULL, AText WIDEMEMO);
CREATE INDEX ixFr4Sura ON tbFr4 (SID, ANum);
