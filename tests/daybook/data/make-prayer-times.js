// Makes prayer-times.csv: reference prayer and sun times for four Iranian
// cities over the solar years 1399 (with summer time) and 1403 (without),
// from the published prayer-times library "adhan" (npm, MIT licence).
//
//   mkdir /tmp/adhan && cd /tmp/adhan && npm install adhan@4.4.6
//   NODE_PATH=/tmp/adhan/node_modules node make-prayer-times.js > prayer-times.csv
//
// Angles: morning call (fajr) 18 degrees, evening call (maghrib) 4.3
// degrees, sunrise and sunset 0.833 degrees; noon (dhuhr) is the transit.
// No minute rounding and no adjustments. Times are local clock times of
// Asia/Tehran from the tz database, to the nearest second. The solar date of
// each row comes from ICU's Persian calendar (Intl), not from Daybook.
'use strict';
process.env.TZ = 'Asia/Tehran';
const adhan = require('adhan');

const cities = [
  ['Tehran', 35.6892, 51.3890],
  ['Mashhad', 36.2605, 59.6168],
  ['Tabriz', 38.0800, 46.2919],
  ['BandarAbbas', 27.1832, 56.2666],
];
// 1 Farvardin of each year, as a Gregorian date.
const years = [[1399, 2020, 3, 20], [1403, 2024, 3, 20]];

const params = new adhan.CalculationParameters(null, 18, 14, 0, 4.3);
params.rounding = adhan.Rounding.None;
params.highLatitudeRule = adhan.HighLatitudeRule.MiddleOfTheNight;

const persian = new Intl.DateTimeFormat('en-u-ca-persian-nu-latn', {
  year: 'numeric', month: 'numeric', day: 'numeric', timeZone: 'Asia/Tehran',
});

function solarDate(date) {
  const parts = Object.fromEntries(persian.formatToParts(date).map((p) => [p.type, p.value]));
  return [parseInt(parts.year, 10), parseInt(parts.month, 10), parseInt(parts.day, 10)];
}

const pad = (n, width = 2) => String(n).padStart(width, '0');

function clock(time) {
  const rounded = new Date(Math.round(time.getTime() / 1000) * 1000);
  return `${pad(rounded.getHours())}:${pad(rounded.getMinutes())}:${pad(rounded.getSeconds())}`;
}

console.log('city,latitude,longitude,solar,gregorian,fajr,sunrise,dhuhr,sunset,maghrib');
for (const [year, gy, gm, gd] of years) {
  for (let offset = 0; ; offset++) {
    const date = new Date(gy, gm - 1, gd + offset, 12);
    const [sy, sm, sd] = solarDate(date);
    if (sy !== year) break;
    for (const [name, latitude, longitude] of cities) {
      const t = new adhan.PrayerTimes(new adhan.Coordinates(latitude, longitude), date, params);
      console.log([
        name, latitude, longitude,
        `${sy}/${pad(sm)}/${pad(sd)}`,
        `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`,
        clock(t.fajr), clock(t.sunrise), clock(t.dhuhr), clock(t.sunset), clock(t.maghrib),
      ].join(','));
    }
  }
}
