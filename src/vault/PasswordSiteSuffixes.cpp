/*
 * Supplies the two tables that decide where a site key is cut, and hands them out as spans. The
 * multi-label suffixes are loaded once into a hash set and matched as whole texts, while the
 * generic labels are scanned one by one and count only before a two-byte top-level label. Both
 * arrays have static storage, which the set depends on because it keeps views into them.
 */
#include "vault/PasswordSite.h"

// The built-in public-suffix sets of the site keys, picked from the public
// suffix list: multi-label suffixes only, none that the generic rule (a
// generic label under a two-letter code) already matches.

namespace pellum::PasswordSite {
namespace {

// Entries must be lower case and without a leading dot, since they are compared exactly with
// lower-cased hosts. They may have two or three labels; the lookup does not try longer ones. Order
// has no effect and a repeated entry collapses in the set. Listing a suffix gives each name below
// it a key of its own: with web.app listed, a.web.app and b.web.app are two sites, and without it
// both would be web.app.
constexpr QStringView kMultiLabelSuffixes[] = {
    // Second-level registry labels under country codes.
    u"av.tr", u"bbs.tr", u"bel.tr", u"biz.tr", u"dr.tr", u"gen.tr", u"info.tr", u"k12.tr", u"kep.tr",
    u"name.tr", u"pol.tr", u"tel.tr", u"tsk.tr", u"tv.tr", u"web.tr", u"nc.tr", u"ltd.uk", u"me.uk", u"nhs.uk",
    u"plc.uk", u"police.uk", u"ad.jp", u"ed.jp", u"go.jp", u"gr.jp", u"lg.jp", u"ne.jp", u"or.jp", u"asn.au",
    u"id.au", u"cri.nz", u"geek.nz", u"gen.nz", u"govt.nz", u"health.nz", u"iwi.nz", u"kiwi.nz", u"maori.nz",
    u"parliament.nz", u"school.nz", u"adv.br", u"art.br", u"blog.br", u"eng.br", u"ind.br", u"inf.br",
    u"firm.in", u"gen.in", u"ind.in", u"res.in", u"go.kr", u"ne.kr", u"or.kr", u"pe.kr", u"re.kr", u"asso.fr",
    u"gouv.fr", u"idf.il", u"k12.il", u"muni.il", u"gob.mx", u"gob.ar", u"int.ar", u"tur.ar", u"nom.za",
    u"law.za", u"gv.at", u"or.at", u"biz.pl", u"info.pl", u"waw.pl", u"gob.es", u"nom.es", u"in.th", u"go.th",
    u"or.th", u"gov.nc.tr",
    // Commercial pseudo-country suffixes under generic top-level domains.
    u"br.com", u"cn.com", u"de.com", u"eu.com", u"gb.net", u"hu.com", u"jpn.com", u"kr.com", u"mex.com",
    u"ru.com", u"sa.com", u"se.net", u"uk.com", u"uk.net", u"us.com", u"za.com", u"uy.com", u"qc.com",
    u"ae.org", u"us.org", u"gr.com", u"in.net", u"za.net", u"za.org", u"ru.net", u"eu.org",
    // Hosting, application, static-site, content-delivery, blogging and
    // dynamic-DNS platforms that hand out subdomains.
    u"github.io", u"gitlab.io", u"readthedocs.io", u"ngrok.io", u"bitbucket.io", u"glitch.me", u"repl.co",
    u"carrd.co", u"now.sh", u"blogspot.de", u"blogspot.fr", u"blogspot.jp", u"blogspot.it", u"blogspot.nl",
    u"blogspot.ca", u"blogspot.mx", u"blogspot.be", u"blogspot.ch", u"blogspot.se", u"blogspot.pt",
    u"pantheonsite.io", u"webhop.me", u"noip.me", u"blogspot.ro", u"blogspot.sg", u"blogspot.gr",
    u"blogspot.com.tr", u"blogspot.co.uk", u"blogspot.com.br", u"herokuapp.com", u"pythonanywhere.com",
    u"onrender.com", u"appspot.com", u"blogspot.com", u"firebaseapp.com", u"myshopify.com", u"wixsite.com",
    u"netlify.app", u"vercel.app", u"web.app", u"fly.dev", u"pages.dev", u"workers.dev", u"deno.dev",
    u"codeberg.page", u"srht.site", u"translate.goog", u"cloudfront.net", u"azurewebsites.net",
    u"azurestaticapps.net", u"duckdns.org", u"dyndns.org", u"ddns.net", u"no-ip.org", u"hopto.org",
    u"zapto.org", u"myftp.org", u"sytes.net", u"dynu.net", u"githubusercontent.com", u"cloudfunctions.net",
    u"cloudapp.net", u"run.app", u"googleapis.com", u"withgoogle.com", u"herokussl.com",
    u"elasticbeanstalk.com", u"akamaihd.net", u"edgekey.net", u"edgesuite.net", u"akamaized.net",
    u"fastlylb.net", u"trycloudflare.com", u"r2.dev", u"ondigitalocean.app", u"framer.app", u"meteorapp.com",
    u"js.org", u"freedesktop.org", u"fedorapeople.org", u"debian.net", u"altervista.org", u"dreamhosters.com",
    u"hasura.app", u"outsystemscloud.com", u"simplesite.com", u"hepforge.org", u"azure-mobile.net",
    u"dnsalias.com", u"dnsalias.net", u"dnsalias.org", u"homeip.net", u"homelinux.com", u"homelinux.net",
    u"homelinux.org", u"homeunix.com", u"is-a-geek.com", u"is-a-geek.net", u"is-a-geek.org", u"selfip.com",
    u"selfip.net", u"selfip.org", u"servebbs.com", u"serveftp.com", u"servehttp.com", u"bounceme.net",
    u"myftp.biz", u"myvnc.com", u"no-ip.biz", u"s3.amazonaws.com", u"us-east-1.elasticbeanstalk.com",
};

// A label added here acts under all two-letter endings at once. With web in the list, web.de would
// become a suffix and mail.web.de a site apart from it, so a label that serves one country belongs
// in the table above.
constexpr QStringView kGenericSecondLevelLabels[] = {
    u"ac", u"co", u"com", u"edu", u"gov", u"mil", u"net", u"org",
};

} // namespace

std::span<const QStringView> knownMultiLabelSuffixes()
{
    // The span takes its length from the array, so a new entry needs no count to be updated.
    return kMultiLabelSuffixes;
}

std::span<const QStringView> genericSecondLevelLabels()
{
    return kGenericSecondLevelLabels;
}

} // namespace pellum::PasswordSite
