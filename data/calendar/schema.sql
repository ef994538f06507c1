-- The calendar database. Every text a user or the content may write in
-- Persian is wide: the 8-bit Persian code page has no Persian yeh. Short
-- texts are wide strings, texts of a paragraph or more wide memos; codes
-- and colour names that are always Latin stay 8-bit.

CREATE TABLE tbProperty (
  BackgroundID INTEGER,
  CountryID INTEGER,
  TownID INTEGER,
  CityID INTEGER,
  Lat DOUBLE,
  Long DOUBLE,
  Azan1 INTEGER,
  Azan2 INTEGER,
  Azan3 INTEGER,
  AzanToDo INTEGER,
  AzanToDoTime INTEGER,
  AzanPlay INTEGER,
  AzanFile WIDEVARCHAR(255),
  StartUp INTEGER,
  InsSetup INTEGER,
  Version VARCHAR(20),
  DownloadLink VARCHAR(255),
  ShowHelp INTEGER
);

-- One row per day: the same day in the solar, lunar and Gregorian calendars.
CREATE TABLE tbMain (
  Year INTEGER NOT NULL,
  Month INTEGER NOT NULL,
  Day INTEGER NOT NULL,
  GYear INTEGER NOT NULL,
  GMonth INTEGER NOT NULL,
  GDay INTEGER NOT NULL,
  MYear INTEGER NOT NULL,
  MMonth INTEGER NOT NULL,
  MDay INTEGER NOT NULL
);
CREATE INDEX ixMainSolar ON tbMain (Year, Month, Day);
CREATE INDEX ixMainLunar ON tbMain (GYear, GMonth, GDay);
CREATE INDEX ixMainGregorian ON tbMain (MYear, MMonth, MDay);

CREATE TABLE tbEvent (
  EID INTEGER NOT NULL,
  ETitle WIDEVARCHAR(200),
  EDesc WIDEMEMO,
  Day INTEGER,
  Month INTEGER,
  CType VARCHAR(1),
  Holiday INTEGER,
  EState WIDEVARCHAR(10),
  FileN INTEGER,
  PRIMARY KEY (EID)
);
CREATE INDEX ixEventDay ON tbEvent (CType, Month, Day);

CREATE TABLE tbPrEvent (
  CType VARCHAR(1),
  Day INTEGER,
  Month INTEGER,
  EDesc WIDEMEMO
);

CREATE TABLE tbFiles (
  EID INTEGER NOT NULL,
  ETitle WIDEVARCHAR(200),
  FType INTEGER,
  FileExe VARCHAR(10),
  PRIMARY KEY (EID)
);

CREATE TABLE tbCountry (
  CountryID INTEGER NOT NULL,
  CName WIDEVARCHAR(50),
  PRIMARY KEY (CountryID)
);

CREATE TABLE tbTown (
  TownID INTEGER NOT NULL,
  TownName WIDEVARCHAR(50),
  CountryID INTEGER,
  PRIMARY KEY (TownID)
);

CREATE TABLE tbCity (
  CityID INTEGER NOT NULL,
  CityName WIDEVARCHAR(50),
  TownID INTEGER,
  Latitude DOUBLE,
  Longitude DOUBLE,
  PRIMARY KEY (CityID)
);
CREATE INDEX ixCityTown ON tbCity (TownID);

CREATE TABLE tbBackground (
  id INTEGER NOT NULL,
  Title WIDEVARCHAR(50),
  FileN VARCHAR(50),
  BackColor VARCHAR(30),
  PRIMARY KEY (id)
);

CREATE TABLE tbMainDesign (
  ID INTEGER NOT NULL,
  PHeight INTEGER,
  PWidth INTEGER,
  PLeft INTEGER,
  PUp INTEGER,
  FontName WIDEVARCHAR(100),
  FontSize INTEGER,
  FontColor VARCHAR(30),
  PRIMARY KEY (ID)
);

CREATE TABLE tbPic (
  PicID INTEGER NOT NULL,
  Pic BLOB,
  PRIMARY KEY (PicID)
);

CREATE TABLE tbToDo (
  TTitle WIDEMEMO,
  TDate VARCHAR(10),
  TTime VARCHAR(5),
  WDate VARCHAR(10),
  WTime VARCHAR(5),
  TType INTEGER,
  TypeName WIDEVARCHAR(20),
  TState INTEGER,
  DayNum INTEGER,
  DayName WIDEVARCHAR(20),
  MonthDay INTEGER,
  DoPlay INTEGER,
  PlayFile WIDEVARCHAR(255),
  ManageIns INTEGER DEFAULT 0
);

CREATE TABLE tbSchedule (
  SID INTEGER NOT NULL,
  SDay INTEGER,
  DayName WIDEVARCHAR(20),
  STitle WIDEVARCHAR(100),
  Teacher WIDEVARCHAR(100),
  BTime VARCHAR(5),
  ETime VARCHAR(5),
  TotalTime INTEGER,
  SColor VARCHAR(30),
  PRIMARY KEY (SID)
);

CREATE TABLE tbPhoneBook (
  PersonID INTEGER NOT NULL,
  FName WIDEVARCHAR(50),
  LName WIDEVARCHAR(50),
  Tel1 VARCHAR(30),
  Tel2 VARCHAR(30),
  Mobile1 VARCHAR(30),
  Mobile2 VARCHAR(30),
  Dakheli VARCHAR(10),
  Address WIDEVARCHAR(255),
  Email VARCHAR(100),
  WebSite VARCHAR(100),
  PDesc WIDEMEMO,
  GroupID INTEGER,
  PType INTEGER,
  PRIMARY KEY (PersonID)
);

CREATE TABLE tbGroup (
  GroupID INTEGER NOT NULL,
  GTitle WIDEVARCHAR(50),
  PRIMARY KEY (GroupID)
);

CREATE TABLE tbAccount (
  ATitle WIDEVARCHAR(100),
  Link VARCHAR(255),
  UserName WIDEVARCHAR(100),
  Password WIDEVARCHAR(100),
  Question WIDEVARCHAR(255),
  Answer WIDEVARCHAR(255)
);

CREATE TABLE tbRss (
  RssID INTEGER NOT NULL,
  RTitle WIDEVARCHAR(100),
  RLink VARCHAR(255),
  PRIMARY KEY (RssID)
);

CREATE TABLE tbAlbum (
  AlbumID INTEGER NOT NULL,
  ATitle WIDEVARCHAR(100),
  PRIMARY KEY (AlbumID)
);

-- Day-indexed content: one row per day of the solar year, keyed by the
-- day's position in the year (1 to 366).
CREATE TABLE tbQuran (
  QID INTEGER NOT NULL,
  Subject WIDEVARCHAR(200),
  AText WIDEMEMO,
  ATrans WIDEMEMO,
  ANum INTEGER,
  SName WIDEVARCHAR(40),
  Tafsir WIDEMEMO,
  PRIMARY KEY (QID)
);

CREATE TABLE tbHadis (
  HID INTEGER NOT NULL,
  HTitle WIDEVARCHAR(200),
  Writer WIDEVARCHAR(100),
  WNum INTEGER,
  HText WIDEMEMO,
  HTrans WIDEMEMO,
  Mine WIDEMEMO,
  PRIMARY KEY (HID)
);

CREATE TABLE tbQA (
  QID INTEGER NOT NULL,
  Subject WIDEVARCHAR(200),
  QText WIDEMEMO,
  AText WIDEMEMO,
  Mine WIDEMEMO,
  PRIMARY KEY (QID)
);

CREATE TABLE tbAhkam (
  HokmID INTEGER NOT NULL,
  QText WIDEMEMO,
  AText WIDEMEMO,
  PRIMARY KEY (HokmID)
);

CREATE TABLE tbMoshavere (
  MID INTEGER NOT NULL,
  Subject WIDEVARCHAR(200),
  QText WIDEMEMO,
  Mine WIDEMEMO,
  PRIMARY KEY (MID)
);

CREATE TABLE tbSokhan (
  SID INTEGER NOT NULL,
  Subject WIDEVARCHAR(200),
  QText WIDEMEMO,
  Writer WIDEVARCHAR(100),
  Mine WIDEMEMO,
  PRIMARY KEY (SID)
);

CREATE TABLE tbVelayat (
  VID INTEGER NOT NULL,
  Subject WIDEVARCHAR(200),
  VText WIDEMEMO,
  Writer WIDEVARCHAR(100),
  Mine WIDEMEMO,
  PRIMARY KEY (VID)
);

CREATE TABLE tbShohada (
  SID INTEGER NOT NULL,
  Shahid WIDEVARCHAR(100),
  QText WIDEMEMO,
  Ravi WIDEVARCHAR(100),
  PRIMARY KEY (SID)
);

-- Deeds of a lunar day (Day 0: the month as a whole) and the supplications
-- of the seven weekdays (DayNum 0 Saturday to 6 Friday).
CREATE TABLE tbAmal (
  Month INTEGER NOT NULL,
  Day INTEGER NOT NULL,
  DayName WIDEVARCHAR(50),
  MonthName WIDEVARCHAR(50),
  AText WIDEMEMO
);

CREATE TABLE tbDoa (
  DayNum INTEGER NOT NULL,
  Day WIDEVARCHAR(20),
  Doa WIDEMEMO,
  Namaz WIDEMEMO,
  Ziyarat WIDEMEMO,
  PRIMARY KEY (DayNum)
);
