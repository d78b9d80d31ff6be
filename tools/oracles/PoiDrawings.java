// What Apache POI's HSSF drawing model sees of the sheet drawings of binary workbooks, one JSON
// document per file on standard output, for tools/poi-drawings.py: per sheet the children of its
// drawing patriarch (null for a sheet without one) with their class, anchor, escher shape type,
// shape name, picture index and file name, the text of text boxes and comments (and a comment's
// cell, author and visibility), and inside groups the children with their child anchors; per workbook the bytes of every picture (HSSFPictureData) as an MD5 digest. A file POI
// refuses gives {"file": ..., "error": ...}.
import java.io.File;
import java.io.FileInputStream;
import java.io.InputStream;
import java.security.MessageDigest;
import java.util.List;

import org.apache.poi.hssf.usermodel.HSSFAnchor;
import org.apache.poi.hssf.usermodel.HSSFChildAnchor;
import org.apache.poi.hssf.usermodel.HSSFClientAnchor;
import org.apache.poi.hssf.usermodel.HSSFComment;
import org.apache.poi.hssf.usermodel.HSSFPatriarch;
import org.apache.poi.hssf.usermodel.HSSFPicture;
import org.apache.poi.hssf.usermodel.HSSFPictureData;
import org.apache.poi.hssf.usermodel.HSSFShape;
import org.apache.poi.hssf.usermodel.HSSFShapeGroup;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFSimpleShape;
import org.apache.poi.hssf.usermodel.HSSFTextbox;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;

public class PoiDrawings {
    static String quote(String s) {
        if (s == null) return "null";
        StringBuilder b = new StringBuilder("\"");
        for (char c : s.toCharArray()) {
            if (c == '"' || c == '\\') b.append('\\').append(c);
            else if (c < 0x20 || c > 0x7E) b.append(String.format("\\u%04x", (int) c));
            else b.append(c);
        }
        return b.append('"').toString();
    }

    static String md5(byte[] data) throws Exception {
        StringBuilder b = new StringBuilder();
        for (byte x : MessageDigest.getInstance("MD5").digest(data)) b.append(String.format("%02x", x & 0xFF));
        return b.toString();
    }

    static void shape(StringBuilder out, HSSFShape s) {
        out.append("{\"class\":").append(quote(s.getClass().getSimpleName()));
        HSSFAnchor a = s.getAnchor();
        if (a instanceof HSSFClientAnchor) {
            HSSFClientAnchor c = (HSSFClientAnchor) a;
            out.append(",\"anchor\":{\"type\":").append(c.getAnchorType() == null ? -1 : c.getAnchorType().value)
               .append(",\"col1\":").append(c.getCol1()).append(",\"dx1\":").append(c.getDx1())
               .append(",\"row1\":").append(c.getRow1()).append(",\"dy1\":").append(c.getDy1())
               .append(",\"col2\":").append(c.getCol2()).append(",\"dx2\":").append(c.getDx2())
               .append(",\"row2\":").append(c.getRow2()).append(",\"dy2\":").append(c.getDy2()).append("}");
        } else if (a instanceof HSSFChildAnchor) {
            HSSFChildAnchor c = (HSSFChildAnchor) a;
            out.append(",\"childAnchor\":{\"left\":").append(c.getDx1()).append(",\"top\":").append(c.getDy1())
               .append(",\"right\":").append(c.getDx2()).append(",\"bottom\":").append(c.getDy2()).append("}");
        }
        if (s instanceof HSSFSimpleShape) out.append(",\"shapeType\":").append(((HSSFSimpleShape) s).getShapeType());
        out.append(",\"name\":").append(quote(s.getShapeName()));
        if (s instanceof HSSFPicture) {
            HSSFPicture p = (HSSFPicture) s;
            out.append(",\"pictureIndex\":").append(p.getPictureIndex());
            out.append(",\"fileName\":").append(quote(p.getFileName()));
        }
        if (s instanceof HSSFTextbox) {
            HSSFTextbox t = (HSSFTextbox) s;
            out.append(",\"text\":").append(quote(t.getString() == null ? null : t.getString().getString()));
        }
        if (s instanceof HSSFComment) {
            HSSFComment c = (HSSFComment) s;
            out.append(",\"comment\":{\"row\":").append(c.getRow()).append(",\"col\":").append(c.getColumn())
               .append(",\"author\":").append(quote(c.getAuthor())).append(",\"visible\":").append(c.isVisible())
               .append("}");
        }
        if (s instanceof HSSFShapeGroup) {
            out.append(",\"children\":[");
            List<HSSFShape> children = ((HSSFShapeGroup) s).getChildren();
            for (int i = 0; i < children.size(); ++i) {
                if (i > 0) out.append(',');
                shape(out, children.get(i));
            }
            out.append("]");
        }
        out.append("}");
    }

    public static void main(String[] args) throws Exception {
        for (String path : args) {
            StringBuilder out = new StringBuilder("{\"file\":").append(quote(new File(path).getName()));
            try (InputStream in = new FileInputStream(path); HSSFWorkbook wb = new HSSFWorkbook(in)) {
                out.append(",\"sheets\":[");
                for (int i = 0; i < wb.getNumberOfSheets(); ++i) {
                    if (i > 0) out.append(',');
                    HSSFSheet sheet = wb.getSheetAt(i);
                    HSSFPatriarch p = sheet.getDrawingPatriarch();
                    if (p == null) {
                        out.append("null");
                        continue;
                    }
                    out.append('[');
                    List<HSSFShape> children = p.getChildren();
                    for (int k = 0; k < children.size(); ++k) {
                        if (k > 0) out.append(',');
                        shape(out, children.get(k));
                    }
                    out.append(']');
                }
                out.append("],\"pictures\":[");
                List<HSSFPictureData> pictures = wb.getAllPictures();
                for (int i = 0; i < pictures.size(); ++i) {
                    if (i > 0) out.append(',');
                    HSSFPictureData d = pictures.get(i);
                    out.append("{\"format\":").append(d.getFormat()).append(",\"size\":").append(d.getData().length)
                       .append(",\"md5\":").append(quote(md5(d.getData()))).append("}");
                }
                out.append("]}");
            } catch (Throwable e) {
                out = new StringBuilder("{\"file\":").append(quote(new File(path).getName()))
                          .append(",\"error\":").append(quote(e.toString())).append("}");
            }
            System.out.println(out);
        }
    }
}
