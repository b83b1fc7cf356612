#!/usr/bin/env python3
"""Regenerates publicsrc/utils/mime-type-table.cpp, the extension to media
type table of the file-type helpers.

Source: /etc/mime.types of Debian's media-types package; where it lists an
extension more than once the last line wins. The key set is fixed (546 common
extensions); the few keys that file no longer lists, and the rows the file
classes rely on, take the values in OVERRIDES, from the older Debian list.
Run: tools/gen-mime-table.py [path/to/mime.types]
"""
import os
import sys

KEYS = """
    % 323 3gp 7z a abw ai aif aifc aiff alc amr anx apk art asc asf asn aso
    asx atom atomcat atomsrv au avi awb axa axv b bak bat bcpio bib bin bmp
    boo book brf bsd c c++ c3d cab cac cache cap cascii cat cbin cbr cbz cc
    cda cdf cdr cdt cdx cdy cef cer chm chrt cif class cls cmdf cml cod com
    cpa cpio cpp cpt cr2 crl crt crw csd csf csh csm csml css csv ctab ctx cu
    cub cxf cxx d dat davmount dcr deb dif diff dir djv djvu dl dll dmg dms
    doc docm docx dot dotm dotx dv dvi dx dxr emb embl eml ent eps eps2 eps3
    epsf epsi erf es etx exe ez fb fbdoc fch fchk fig flac fli flv fm fodg
    fodp fods fodt frame frm gal gam gamin gan gau gcd gcf gcg gen gf gif gjc
    gjf gl gnumeric gpt gsf gsm gtar h h++ hdf hh hin hpp hqx hs hta htc htm
    html hxx ica ice ico ics icz ief iges igs iii info inp ins iso isp ist
    istr jad jam jar java jdx jmz jng jnlp jpe jpeg jpg js json kar key kil
    kin kml kmz kpr kpt ksh ksp kwd kwt latex lha lhs lin lsf lsx ltx lyx lzh
    lzx m1v m3g m3u m3u8 m4a maker man manifest mcif mcm mdb me mesh mht mhtml
    mid midi mif mkv mm mmd mmf mml mmod mng moc mol mol2 moo mop mopcrt mov
    movie mp2 mp3 mp4 mpa mpc mpe mpeg mpega mpg mpga mph mpv ms msh msi mvb
    mxf mxu nb nbp nc nef nwc nws o obj oda odb odc odf odg odi odm odp ods
    odt oga ogg ogv ogx old one onepkg onetmp onetoc2 orc orf otg oth otp ots
    ott oxt oza p p12 p7c p7r pac pas pat patch pbm pcap pcf pcf.Z pcx pdb pdf
    pfa pfb pfx pgm pgn pgp php php3 php3p php4 php5 phps pht phtml pk pl pls
    pm png pnm pot potm potx ppa ppam ppm pps ppsm ppsx ppt pptm pptx prf prt
    ps psd pwz py pyc pyo qgs qt qtl ra ram rar ras rb rd rdf rdp rgb rhtml rm
    roff ros rpm rss rtf rtx rxn scala sce sci sco scr sct sd sd2 sda sdc sdd
    sdf sdp sds sdw ser sfv sgf sgl sgm sgml sh shar shp shtml shx sid sik
    silo sis sisx sit sitx skd skm skp skt sldm sldx smf smi smil snd so spc
    spl spx sql src stc std sti stl stw sty sv4cpio sv4crc svg svgz sw swf
    swfl sxc sxd sxg sxi sxm sxw t tar taz tcl tex texi texinfo text tgf tgz
    thmx tif tiff tk tm torrent tr ts tsp tsv txt udeb uls ustar val vcd vcf
    vcs vmd vms vor vrm vrml vsd wad wav wax wbmp wbxml webm wiz wk wm wma wmd
    wml wmlc wmls wmlsc wmv wmx wmz wp5 wpd wrl wsc wsdl wvx wz x3d x3db x3dv
    xbm xcf xht xhtml xlam xlb xls xlsb xlsm xlsx xlt xltm xltx xml xpdl xpi
    xpm xsd xsl xspf xtel xul xwd xyz zip zmt ~
""".split()

OVERRIDES = {
    '323': 'text/h323', '3gp': 'video/3gpp', 'asc': 'text/plain', 'asx': 'video/x-ms-asf',
    'dat': 'application/x-ns-proxy-autoconfig', 'dot': 'application/msword',
    'fodg': 'application/vnd.oasis.opendocument.graphics-flat-xml',
    'fodp': 'application/vnd.oasis.opendocument.presentation-flat-xml',
    'fods': 'application/vnd.oasis.opendocument.spreadsheet-flat-xml',
    'fodt': 'application/vnd.oasis.opendocument.text-flat-xml',
    'ice': 'x-conference/x-cooltalk', 'icz': 'text/calendar', 'kar': 'audio/midi', 'ksh': 'text/x-sh',
    'mht': 'message/rfc822', 'mhtml': 'message/rfc822', 'midi': 'audio/midi', 'mpa': 'video/mpeg',
    'nws': 'message/rfc822', 'php': 'application/x-httpd-php', 'php3': 'application/x-httpd-php3',
    'php3p': 'application/x-httpd-php3-preprocessed', 'php4': 'application/x-httpd-php4',
    'php5': 'application/x-httpd-php5', 'phps': 'application/x-httpd-php-source',
    'pht': 'application/x-httpd-php', 'phtml': 'application/x-httpd-php',
    'ppa': 'application/vnd.ms-powerpoint', 'pwz': 'application/vnd.ms-powerpoint',
    'rar': 'application/rar', 'rhtml': 'application/x-httpd-eruby', 'rtx': 'text/richtext',
    'sct': 'text/scriptlet', 'sisx': 'x-epoc/x-sisx-app', 'so': 'application/x-sharedlib',
    'swfl': 'application/x-shockwave-flash', 'uls': 'text/iuls',
    'vor': 'application/vnd.stardivision.writer', 'wiz': 'application/msword',
    'wp5': 'application/vnd.wordperfect5.1', 'xlb': 'application/vnd.ms-excel',
    'xpdl': 'application/xml', 'xsd': 'application/xml',
}


def read_mime_types(path):
    types = {}
    with open(path, encoding='utf-8') as source:
        for line in source:
            fields = line.split('#', 1)[0].split()
            for extension in fields[1:]:
                types[extension] = fields[0]
    return types


def main():
    source = sys.argv[1] if len(sys.argv) > 1 else '/etc/mime.types'
    types = read_mime_types(source)
    types.update(OVERRIDES)
    missing = [key for key in KEYS if key not in types]
    if missing:
        sys.exit('no media type for: ' + ' '.join(missing))
    keys = sorted(KEYS, key=lambda key: key.encode())
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, 'publicsrc/utils/mime-type-table.cpp'), 'w', encoding='utf-8') as out:
        out.write('// Generated by tools/gen-mime-table.py from Debian\'s media-types list;\n'
                  '// do not edit.\n\n'
                  '#include "utils/mime-type-table.h"\n\n'
                  'const MimeTypeRow mimeTypeRows[%d] = {\n' % len(keys))
        for key in keys:
            out.write('    {"%s", "%s"},\n' % (key, types[key]))
        out.write('};\n')


if __name__ == '__main__':
    main()
