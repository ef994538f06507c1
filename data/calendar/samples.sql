-- The few rows of the calendar database that are ours. Every content text
-- starts with "نمونه:" (sample): none of them is, or poses as, a narration,
-- ruling, supplication or translation. Weekday, month and sura names are
-- plain names. The verse of each tbQuran row is not written here: the
-- builder takes it and its sura's name from the verse database by
-- data/calendar/day-verses.tsv.

INSERT INTO tbProperty (BackgroundID, CountryID, TownID, CityID, Lat, Long, Azan1, Azan2, Azan3,
  AzanToDo, AzanToDoTime, AzanPlay, AzanFile, StartUp, InsSetup, Version, DownloadLink, ShowHelp)
VALUES (1, 1, 8, 8, 35.6944, 51.4215, 0, 0, 0, 0, 5, 0, '', 0, 1, '1.0.0', '', 0);

INSERT INTO tbCountry (CountryID, CName) VALUES (1, 'ایران');

INSERT INTO tbBackground (id, Title, FileN, BackColor) VALUES (1, 'سبز', 'bg1.png', 'clGreen');
INSERT INTO tbBackground (id, Title, FileN, BackColor) VALUES (2, 'آبی', 'bg2.png', 'clNavy');

INSERT INTO tbAlbum (AlbumID, ATitle) VALUES (1, 'نمونه: طبیعت');
INSERT INTO tbAlbum (AlbumID, ATitle) VALUES (2, 'نمونه: شکل‌ها');

INSERT INTO tbPrEvent (CType, Day, Month, EDesc) VALUES ('s', 1, 1, 'نمونه: چراغ‌های اضافه را خاموش کنید.');
INSERT INTO tbPrEvent (CType, Day, Month, EDesc) VALUES ('s', 1, 4, 'نمونه: در ساعت‌های گرم روز از وسایل پرمصرف کمتر استفاده کنید.');
INSERT INTO tbPrEvent (CType, Day, Month, EDesc) VALUES ('s', 1, 10, 'نمونه: دمای خانه را در زمستان کمی پایین‌تر نگه دارید.');

INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (0, 'شنبه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');
INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (1, 'یکشنبه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');
INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (2, 'دوشنبه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');
INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (3, 'سه شنبه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');
INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (4, 'چهارشنبه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');
INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (5, 'پنج شنبه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');
INSERT INTO tbDoa (DayNum, Day, Doa, Namaz, Ziyarat) VALUES (6, 'جمعه', 'نمونه: متن دعای روز در این نمونه نیامده است.', 'نمونه: متن نماز روز در این نمونه نیامده است.', 'نمونه: متن زیارت روز در این نمونه نیامده است.');

INSERT INTO tbAmal (Month, Day, DayName, MonthName, AText) VALUES (1, 0, '', 'محرم', 'نمونه: اعمال ماه در این نمونه نیامده است.');
INSERT INTO tbAmal (Month, Day, DayName, MonthName, AText) VALUES (9, 0, '', 'رمضان', 'نمونه: اعمال ماه در این نمونه نیامده است.');
INSERT INTO tbAmal (Month, Day, DayName, MonthName, AText) VALUES (9, 1, 'اول', 'رمضان', 'نمونه: اعمال روز در این نمونه نیامده است.');

INSERT INTO tbHadis (HID, HTitle, Writer, WNum, HText, HTrans, Mine) VALUES (1, 'نمونه: عنوان', 'نمونه: نویسنده', 1, 'نمونه: متنی در این نمونه نیامده است.', 'نمونه: ترجمه‌ای در این نمونه نیامده است.', 'نمونه: یادداشت');
INSERT INTO tbHadis (HID, HTitle, Writer, WNum, HText, HTrans, Mine) VALUES (2, 'نمونه: عنوان', 'نمونه: نویسنده', 2, 'نمونه: متنی در این نمونه نیامده است.', 'نمونه: ترجمه‌ای در این نمونه نیامده است.', 'نمونه: یادداشت');
INSERT INTO tbQA (QID, Subject, QText, AText, Mine) VALUES (1, 'نمونه: موضوع', 'نمونه: پرسش', 'نمونه: پاسخی در این نمونه نیامده است.', 'نمونه: پانویس');
INSERT INTO tbQA (QID, Subject, QText, AText, Mine) VALUES (2, 'نمونه: موضوع', 'نمونه: پرسش', 'نمونه: پاسخی در این نمونه نیامده است.', 'نمونه: پانویس');
INSERT INTO tbAhkam (HokmID, QText, AText) VALUES (1, 'نمونه: پرسش', 'نمونه: حکمی در این نمونه نیامده است.');
INSERT INTO tbAhkam (HokmID, QText, AText) VALUES (2, 'نمونه: پرسش', 'نمونه: حکمی در این نمونه نیامده است.');
INSERT INTO tbMoshavere (MID, Subject, QText, Mine) VALUES (1, 'نمونه: موضوع', 'نمونه: متن مشاوره در این نمونه نیامده است.', 'نمونه: منبع');
INSERT INTO tbMoshavere (MID, Subject, QText, Mine) VALUES (2, 'نمونه: موضوع', 'نمونه: متن مشاوره در این نمونه نیامده است.', 'نمونه: منبع');
INSERT INTO tbSokhan (SID, Subject, QText, Writer, Mine) VALUES (1, 'نمونه: موضوع', 'نمونه: سخنی در این نمونه نیامده است.', 'نمونه: گوینده', 'نمونه: منبع');
INSERT INTO tbSokhan (SID, Subject, QText, Writer, Mine) VALUES (2, 'نمونه: موضوع', 'نمونه: سخنی در این نمونه نیامده است.', 'نمونه: گوینده', 'نمونه: منبع');
INSERT INTO tbVelayat (VID, Subject, VText, Writer, Mine) VALUES (1, 'نمونه: موضوع', 'نمونه: متنی در این نمونه نیامده است.', 'نمونه: نویسنده', 'نمونه: منبع');
INSERT INTO tbVelayat (VID, Subject, VText, Writer, Mine) VALUES (2, 'نمونه: موضوع', 'نمونه: متنی در این نمونه نیامده است.', 'نمونه: نویسنده', 'نمونه: منبع');
INSERT INTO tbShohada (SID, Shahid, QText, Ravi) VALUES (1, 'نمونه: نام', 'نمونه: متنی در این نمونه نیامده است.', 'نمونه: راوی');
INSERT INTO tbShohada (SID, Shahid, QText, Ravi) VALUES (2, 'نمونه: نام', 'نمونه: متنی در این نمونه نیامده است.', 'نمونه: راوی');
